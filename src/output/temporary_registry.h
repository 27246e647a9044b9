#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "base/status.h"

namespace annosift {

// The named temporary files of this process, so that a signal that ends the
// process can remove them first. The registry is shared by every staged
// file of every job in the process and holds kTemporarySlots names at once;
// a run sizes its window of staged entries to fit in it (fit_pool()), so
// that one run alone never fills it. When it is full (several runs at once
// in one process), creating a temporary fails with "too many temporary
// files at once" instead of going unregistered.

constexpr int kTemporarySlots = 1024;

// 64 random bits in hex, for a temporary's name: names that no other run,
// earlier or at the same time, in this PID namespace or another, will pick.
std::string random_temporary_suffix();
// Random names tried before giving up on one that is taken (EEXIST).
constexpr int kTemporaryNameAttempts = 100;

// Registers `name`, relative to directory descriptor `dir_fd` (or
// AT_FDCWD), and creates it by calling `make`, which returns a
// descriptor or 0 on success and -1 with errno set on failure. The signals
// that clean up (see install_temporary_cleanup) are held off in this thread
// meanwhile, so none can end the process between the creation and the
// registration.
//
// On success returns make's result in `*made` and the registration in
// `*slot`, to be released with unregister_temporary() once the name is gone
// or renamed. On failure nothing stays registered, `*slot` is -1 and the
// Status names `blame`: the cause is make's errno, or "too many temporary
// files at once" when every slot is taken (nothing is created then). Once
// a signal is ending the process, this never returns (nothing is created):
// no failure the ending caused is ever told.
//
// With `directory`, the temporary is a directory that `make` creates
// (mkdirat), and a signal removes what it holds before it, down to four
// levels of directories.
Status create_registered_temporary(int dir_fd, const std::string& name,
                                   const std::string& blame,
                                   const std::function<int()>& make, int* made,
                                   int* slot, bool directory = false);

// Releases a registration made by create_registered_temporary(); -1 is
// ignored. The file itself is left as it is.
void unregister_temporary(int slot);

// A hand-over under way (see HandOver): the names moved from directory
// `staging_fd` into `to_fd`, each either this run's (`is_new`) or only
// cleared away. While it is registered, a signal that ends the process
// takes it back first (hand_over_steps::take_back()), before the
// temporaries are removed, so that the earlier names stand as they were;
// several are taken back the last registered first, so that a hand-over
// out of a directory that an earlier one handed names into (the export
// into a replaced output) is undone first.
// At most kHandOverSlots at once and kHandOverNames names each, every one
// shorter than hand_over_steps::kMaxName; returns the registration, or -1
// when there is no room (nothing is registered then).
struct HandedName {
  std::string name;
  bool is_new = true;
};
constexpr int kHandOverSlots = 16;
constexpr int kHandOverNames = 16;
int register_hand_over(int to_fd, int staging_fd,
                       const std::vector<HandedName>& names);
// Releases a registration of register_hand_over(); -1 is ignored.
void unregister_hand_over(int slot);

// Installs handlers for every signal whose default action ends the process
// (SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
// SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR and the
// real-time signals) that take back every registered hand-over, remove
// every registered temporary and then end the process as the signal would
// have (by the signal, with its default action). The signals that report a
// fault of the process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS, SIGABRT) are left alone. A temporary is removed relative to its
// directory descriptor, which must stay open while it is registered. A signal
// that is ignored when this is called stays ignored. Call once, before any
// temporary is created. The handlers restart the system calls they interrupt
// (SA_RESTART).
void install_temporary_cleanup();

// After install_temporary_cleanup(): the first SIGINT, SIGTERM or SIGHUP
// (one that was not ignored at the start) no longer ends the process but
// stores its number in `*signal` and then sets `*cancel`, so that the run
// can stop and end its report. Any later one of them ends the process as
// the handlers above do. Both must outlive the process's use of them.
void cancel_on_signals(std::atomic<bool>* cancel, std::atomic<int>* signal);
// Does what the handlers do for `sig`: takes back the hand-overs, removes
// the temporaries and ends the process by `sig`, from any thread.
[[noreturn]] void end_by_signal(int sig);

}  // namespace annosift
