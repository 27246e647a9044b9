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

// Removes the files of directory `name` in `dir_fd`, then the directory;
// only calls that are safe in a signal handler. Other threads may still
// be adding files, so it lists the directory again a few times.
void remove_temporary_directory(int dir_fd, const char* name) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return;
  alignas(8) static char buffer[8192];
  for (int pass = 0; pass < 3; ++pass) {
    bool removed = false;
    ::lseek(fd, 0, SEEK_SET);
    for (;;) {
      const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto* entry =
            reinterpret_cast<const struct dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* file = entry->d_name;
        if (std::strcmp(file, ".") == 0 || std::strcmp(file, "..") == 0) {
          continue;
        }
        if (::unlinkat(fd, file, 0) == 0) removed = true;
      }
    }
    if (!removed) break;
  }
  ::close(fd);
  ::unlinkat(dir_fd, name, AT_REMOVEDIR);
}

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

int take_free_slot(Temporary* temporary) {
  for (int k = 0; k < kTemporarySlots; ++k) {
    Temporary* expected = nullptr;
    if (g_slots[k].compare_exchange_strong(expected, temporary)) return k;
  }
  return -1;
}

void remove_temporaries_and_die(int sig) {
  g_dying.store(true);
  // Bounded, in case a creation is stuck in the kernel.
  for (int k = 0; k < 2000 && g_creating.load() > 0; ++k) {
    const struct timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  for (std::atomic<Temporary*>& slot : g_slots) {
    Temporary* temporary = slot.exchange(kTaken);
    if (temporary == nullptr || temporary == kTaken) continue;
    if (temporary->directory) {
      remove_temporary_directory(temporary->dir_fd, temporary->name);
    } else {
      ::unlinkat(temporary->dir_fd, temporary->name, 0);
    }
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered once the handler returns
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
  if (g_dying.load()) {
    s = Status::IoError(blame, EINTR);
  } else if ((*slot = take_free_slot(copy)) < 0) {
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
  action.sa_handler = remove_temporaries_and_die;
  action.sa_mask = cleanup_signal_set();
  for_each_cleanup_signal([&action](int sig) {
    struct sigaction current;
    if (::sigaction(sig, nullptr, &current) == 0 &&
        (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) {
      return;
    }
    ::sigaction(sig, &action, nullptr);
  });
}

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
