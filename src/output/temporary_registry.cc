#include "output/temporary_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "output/hand_over_steps.h"

namespace annosift {
namespace {

// Every signal whose default action ends the process, but for those that
// report a fault of the process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS, SIGABRT): the memory the handler would read cannot be
// trusted then, and debuggers, sanitizers and Python's faulthandler want
// those for themselves. The real-time signals (from SIGRTMIN, which the
// C library moves past those it keeps) end it too; see cleanup_signal_set().
constexpr int kCleanupSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

// A registered temporary: a name in an open directory.
struct Temporary {
  int dir_fd;
  char* name;  // malloc'd
  bool directory;
};

// How deep a registered directory's own directories go (the staging
// directory of a replaced output holds ImageSets/Main/<list>.txt, and that
// of an export inside it labels/<stem>.txt).
constexpr int kMostDirectoryDepth = 4;

// Removes what directory `name` in `dir_fd` holds, down to `depth` levels
// of directories, then the directory; only calls that are safe in a signal
// handler. Other threads may still be adding files, so it lists each
// directory again a few times.
void remove_directory_tree(int dir_fd, const char* name, int depth) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return;
  alignas(8) static char buffers[kMostDirectoryDepth][8192];
  char* buffer = buffers[depth];
  for (int pass = 0; pass < 3; ++pass) {
    bool removed = false;
    ::lseek(fd, 0, SEEK_SET);
    for (;;) {
      const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffers[0]);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto* entry =
            reinterpret_cast<const struct dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* file = entry->d_name;
        if (std::strcmp(file, ".") == 0 || std::strcmp(file, "..") == 0) {
          continue;
        }
        if (::unlinkat(fd, file, 0) == 0) {
          removed = true;
        } else if ((errno == EISDIR || errno == EPERM) &&
                   depth + 1 < kMostDirectoryDepth) {
          // The listing goes on where it was: the call below has a
          // buffer of its own and leaves this descriptor alone.
          remove_directory_tree(fd, file, depth + 1);
          removed = true;
        }
      }
    }
    if (!removed) break;
  }
  ::close(fd);
  ::unlinkat(dir_fd, name, AT_REMOVEDIR);
}

// A registered hand-over, taken back by the handler.
struct HandOverRecord {
  uint64_t sequence;  // later hand-overs are taken back first
  int to_fd;
  int staging_fd;
  int count;
  char names[kHandOverNames][hand_over_steps::kMaxName];
  bool is_new[kHandOverNames];
};

// The calls of hand_over_steps, made directly.
struct DirectCalls {
  int exists(int dir_fd, const char* name) {
    struct stat st;
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return 1;
    return errno == ENOENT ? 0 : -1;
  }
  int rename(int from_fd, const char* from, int to_fd, const char* to) {
    return ::renameat(from_fd, from, to_fd, to);
  }
};

void free_temporary(Temporary* temporary) {
  std::free(temporary->name);
  std::free(temporary);
}

// Each slot is free (nullptr), holds a registered temporary (complete
// before it is published), or has been taken over by the signal handler
// (kTaken). Whoever swaps a temporary out of a slot owns it, so the handler
// never reads one that is being freed.
Temporary kTakenMark;
Temporary* const kTaken = &kTakenMark;
std::atomic<Temporary*> g_slots[kTemporarySlots];

// Set by the signal handler when it starts. The other threads go on while
// it runs, so a temporary is only ever created inside
// create_registered_temporary(), which the handler waits for and which
// refuses to start once the handler has: no name escapes the handler.
std::atomic<bool> g_dying{false};
std::atomic<int> g_creating{0};  // creations under way

// The hand-overs, owned like the temporaries' slots.
HandOverRecord kTakenHandOverMark;
HandOverRecord* const kTakenHandOver = &kTakenHandOverMark;
std::atomic<HandOverRecord*> g_hand_overs[kHandOverSlots];
std::atomic<uint64_t> g_hand_over_sequence{0};

// Set by cancel_on_signals(): the flag the first SIGINT, SIGTERM or SIGHUP
// sets, and that signal once it came.
std::atomic<std::atomic<bool>*> g_cancel{nullptr};
std::atomic<std::atomic<int>*> g_cancel_signal_out{nullptr};
std::atomic<int> g_cancel_signal{0};

bool cancels(int sig) {
  return sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
}

// Waits for the end of the process that another thread is bringing about.
[[noreturn]] void wait_for_the_end() {
  for (;;) {
    const struct timespec pause = {1, 0};
    ::nanosleep(&pause, nullptr);
  }
}

int take_free_slot(Temporary* temporary) {
  for (int k = 0; k < kTemporarySlots; ++k) {
    Temporary* expected = nullptr;
    if (g_slots[k].compare_exchange_strong(expected, temporary)) return k;
  }
  return -1;
}

// Takes back the hand-overs, then removes the temporaries, and ends the
// process by `sig`. Whichever thread comes second waits for the first.
[[noreturn]] void take_back_remove_and_die(int sig) {
  if (g_dying.exchange(true)) wait_for_the_end();
  // Bounded, in case a creation is stuck in the kernel.
  for (int k = 0; k < 2000 && g_creating.load() > 0; ++k) {
    const struct timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  // The last one first: a hand-over out of a staging directory that an
  // earlier one handed into is undone before that earlier one.
  HandOverRecord* records[kHandOverSlots];
  int count = 0;
  for (std::atomic<HandOverRecord*>& slot : g_hand_overs) {
    HandOverRecord* record = slot.exchange(kTakenHandOver);
    if (record != nullptr && record != kTakenHandOver)
      records[count++] = record;
  }
  DirectCalls calls;
  for (int left = count; left > 0; --left) {
    int last = 0;
    for (int k = 1; k < left; ++k) {
      if (records[k]->sequence > records[last]->sequence) last = k;
    }
    HandOverRecord* record = records[last];
    records[last] = records[left - 1];
    for (int k = record->count - 1; k >= 0; --k) {
      hand_over_steps::take_back(calls, record->to_fd, record->staging_fd,
                                 record->names[k], record->is_new[k]);
    }
  }
  for (std::atomic<Temporary*>& slot : g_slots) {
    Temporary* temporary = slot.exchange(kTaken);
    if (temporary == nullptr || temporary == kTaken) continue;
    if (temporary->directory) {
      remove_directory_tree(temporary->dir_fd, temporary->name, 0);
    } else {
      ::unlinkat(temporary->dir_fd, temporary->name, 0);
    }
  }
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::raise(sig);  // delivered once the handler returns, or at once below
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::_exit(128 + sig);
}

void on_signal(int sig) {
  std::atomic<bool>* cancel = g_cancel.load();
  if (cancels(sig) && cancel != nullptr) {
    int none = 0;
    if (g_cancel_signal.compare_exchange_strong(none, sig)) {
      g_cancel_signal_out.load()->store(sig);
      cancel->store(true);
      return;
    }
  }
  take_back_remove_and_die(sig);
}

// Calls `on_signal` with each signal that cleans up.
template <typename F>
void for_each_cleanup_signal(F on_signal) {
  for (int sig : kCleanupSignals) on_signal(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) on_signal(sig);
}

sigset_t cleanup_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for_each_cleanup_signal([&set](int sig) { sigaddset(&set, sig); });
  return set;
}

}  // namespace

Status create_registered_temporary(int dir_fd, const std::string& name,
                                   const std::string& blame,
                                   const std::function<int()>& make, int* made,
                                   int* slot, bool directory) {
  *slot = -1;
  auto* copy = static_cast<Temporary*>(std::malloc(sizeof(Temporary)));
  if (copy == nullptr) return Status::IoError(blame, ENOMEM);
  copy->dir_fd = dir_fd;
  copy->directory = directory;
  copy->name = ::strdup(name.c_str());
  if (copy->name == nullptr) {
    std::free(copy);
    return Status::IoError(blame, ENOMEM);
  }
  const sigset_t held = cleanup_signal_set();
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &held, &old);
  g_creating.fetch_add(1);
  Status s;
  // The signals are held in this thread: another is ending the process.
  if (g_dying.load()) wait_for_the_end();
  if ((*slot = take_free_slot(copy)) < 0) {
    s = Status::IoError(blame, "too many temporary files at once", 0);
  } else {
    *made = make();
    if (*made < 0) s = Status::IoError(blame, errno);
  }
  if (!s.ok() && *slot >= 0) {
    unregister_temporary(*slot);
    *slot = -1;
  } else if (*slot < 0) {
    free_temporary(copy);
  }
  g_creating.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return s;
}

void unregister_temporary(int slot) {
  if (slot < 0) return;
  Temporary* temporary = g_slots[slot].exchange(nullptr);
  if (temporary != nullptr && temporary != kTaken) free_temporary(temporary);
}

void install_temporary_cleanup() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_signal;
  action.sa_mask = cleanup_signal_set();
  action.sa_flags = SA_RESTART;
  for_each_cleanup_signal([&action](int sig) {
    struct sigaction current;
    if (::sigaction(sig, nullptr, &current) == 0 &&
        (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) {
      return;
    }
    ::sigaction(sig, &action, nullptr);
  });
}

int register_hand_over(int to_fd, int staging_fd,
                       const std::vector<HandedName>& names) {
  if (names.size() > kHandOverNames) return -1;
  auto* record =
      static_cast<HandOverRecord*>(std::calloc(1, sizeof(HandOverRecord)));
  if (record == nullptr) return -1;
  record->sequence = g_hand_over_sequence.fetch_add(1);
  record->to_fd = to_fd;
  record->staging_fd = staging_fd;
  record->count = static_cast<int>(names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    if (names[k].name.size() >= sizeof record->names[k]) {
      std::free(record);
      return -1;
    }
    std::memcpy(record->names[k], names[k].name.c_str(),
                names[k].name.size() + 1);
    record->is_new[k] = names[k].is_new;
  }
  for (int k = 0; k < kHandOverSlots; ++k) {
    HandOverRecord* expected = nullptr;
    if (g_hand_overs[k].compare_exchange_strong(expected, record)) return k;
  }
  std::free(record);
  return -1;
}

void unregister_hand_over(int slot) {
  if (slot < 0) return;
  HandOverRecord* record = g_hand_overs[slot].exchange(nullptr);
  if (record != nullptr && record != kTakenHandOver) std::free(record);
}

void cancel_on_signals(std::atomic<bool>* cancel, std::atomic<int>* signal) {
  g_cancel_signal_out.store(signal);
  g_cancel.store(cancel);
}

void end_by_signal(int sig) { take_back_remove_and_die(sig); }

std::string random_temporary_suffix() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    thread_local std::mt19937_64 fallback(
        std::random_device{}() ^ static_cast<uint64_t>(::getpid()) << 32 ^
        static_cast<uint64_t>(::time(nullptr)));
    bits = fallback();
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(bits));
  return hex;
}

}  // namespace annosift
