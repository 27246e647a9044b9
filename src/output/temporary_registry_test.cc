#include "output/temporary_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "testing/scratch_dir.h"

namespace annosift {
namespace {

bool exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// Creates `path` as a registered temporary; returns its slot.
int create_file(const std::string& path) {
  // Both start at -1 because a creation that is refused before make runs leaves fd unset, and the
  // close below must then be skipped.
  int fd = -1, slot = -1;
  const Status s = create_registered_temporary(
      AT_FDCWD, path, path,
      [&] { return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600); },
      &fd, &slot);
  EXPECT_TRUE(s.ok()) << s.ToString();
  if (fd >= 0) ::close(fd);
  return slot;
}

// Creates `path` as a registered temporary directory holding `files`
// files, more than one listing call of the signal handler reads.
void create_directory(const std::string& path, int files) {
  int made = -1, slot = -1;
  const Status s = create_registered_temporary(
      AT_FDCWD, path, path, [&] { return ::mkdir(path.c_str(), 0700); }, &made,
      &slot, /*directory=*/true);
  ASSERT_TRUE(s.ok()) << s.ToString();
  // The files are not registered one by one; the handler finds them by listing the directory.
  for (int k = 0; k < files; ++k) {
    write_file(path + "/label-file-" + std::to_string(k) + ".txt", "0\n");
  }
}

TEST(TemporaryRegistry, FailsClearlyWhenFullAndNeverLosesASlot) {
  // A failed creation leaves nothing registered.
  int made = 0, slot = 0;
  // made and slot start at 0, so the -1 expected in slot below can only come from the call.
  Status s = create_registered_temporary(
      AT_FDCWD, "x", "out/a.jpg",
      [] {
        // The registry reads errno once make has returned -1, and this value becomes the cause in
        // the Status.
        errno = EEXIST;
        return -1;
      },
      &made, &slot);
  EXPECT_EQ(s.ToString(), "out/a.jpg: File exists");
  EXPECT_EQ(s.error_number(), EEXIST);
  EXPECT_EQ(slot, -1);

  std::vector<int> slots;
  // Takes all 1024 slots with a make that creates nothing. Had the failed creation above kept its
  // slot, the last round would fail.
  for (int k = 0; k < kTemporarySlots; ++k) {
    s = create_registered_temporary(
        AT_FDCWD, "t" + std::to_string(k), "b", [] { return 0; }, &made, &slot);
    ASSERT_TRUE(s.ok()) << k << ": " << s.ToString();
    slots.push_back(slot);
  }
  bool called = false;
  s = create_registered_temporary(
      AT_FDCWD, "one more", "out/b.xml",
      [&] {
        called = true;
        return 0;
      },
      &made, &slot);
  EXPECT_EQ(s.ToString(), "out/b.xml: too many temporary files at once");
  EXPECT_FALSE(called);
  EXPECT_EQ(slot, -1);

  // With exactly one slot free, the next creation succeeds only if the released slot can be used
  // again.
  unregister_temporary(slots.back());
  slots.pop_back();
  EXPECT_TRUE(create_registered_temporary(
                  AT_FDCWD, "again", "b", [] { return 0; }, &made, &slot)
                  .ok());
  slots.push_back(slot);
  // Children forked by later tests in this process would otherwise inherit a full registry.
  for (int k : slots) unregister_temporary(k);
}

// In a child with the cleanup handlers: `sig` ends it by the signal, after
// removing the registered temporaries and only those (a directory with
// the files in it); a signal ignored
// before the handlers were installed stays ignored.
class CleanupSignal : public ::testing::TestWithParam<int> {};

TEST_P(CleanupSignal, RemovesRegisteredTemporariesThenEndsTheProcess) {
  const int sig = GetParam();
  for (bool ignored_at_start : {false, true}) {
    SCOPED_TRACE(ignored_at_start ? "ignored at start" : "default at start");
    ScratchDir dir;
    const std::string registered = dir / ".annosift-r";
    const std::string released = dir / ".annosift-released";
    const std::string directory = dir / ".annosift-labels";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit no_core = {0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT dumps core by default
      // Must come before the install, which looks at the current action and leaves an ignored
      // signal alone.
      if (ignored_at_start) ::signal(sig, SIG_IGN);
      install_temporary_cleanup();
      create_file(registered);
      // Releasing frees only the slot, so this file must survive in both rounds.
      unregister_temporary(create_file(released));
      // Each name takes a 40-byte directory record, so 1000 files need about 40,000 bytes, several
      // times the handler's 8192-byte buffer.
      create_directory(directory, 1000);
      ::raise(sig);
      ::_exit(42);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (ignored_at_start) {
      // The child gets to its exit code 42 only if raise() returned, that is, if the signal was
      // still ignored.
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 42);
      EXPECT_TRUE(exists(registered));
      EXPECT_TRUE(exists(directory + "/label-file-999.txt"));
    } else {
      // The handler restores the default action and raises the signal again, so the parent sees a
      // death by that signal and not a normal exit.
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_FALSE(exists(registered));
      EXPECT_FALSE(exists(directory));
    }
    EXPECT_TRUE(exists(released));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, CleanupSignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT,
                                           SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                                           SIGSTKFLT, SIGXCPU, SIGXFSZ,
                                           SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                                           SIGRTMIN, SIGRTMAX),
                         [](const auto& info) {
                           // Gives "INT" for SIGINT but null for real-time signals, which are
                           // named by number to keep the test names distinct.
                           const char* name = sigabbrev_np(info.param);
                           return name != nullptr
                                      ? std::string(name)
                                      : "RT" + std::to_string(info.param);
                         });

// In a child with the cleanup handlers and cancel_on_signals(): the first
// SIGINT, SIGTERM or SIGHUP only sets the flag, after the signal's number,
// and the process goes on with its temporaries; the next one of them ends
// it by that signal, after removing them. Other signals end it at once.
class CancelSignal : public ::testing::TestWithParam<int> {};

TEST_P(CancelSignal, FirstAsksToStopSecondEndsTheProcess) {
  const int sig = GetParam();
  ScratchDir dir;
  const std::string registered = dir / ".annosift-r";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static std::atomic<bool> cancel{false};
    static std::atomic<int> signal{0};
    install_temporary_cleanup();
    cancel_on_signals(&cancel, &signal);
    create_file(registered);
    ::raise(sig);
    if (!cancel.load() || signal.load() != sig || !exists(registered)) {
      ::_exit(41);
    }
    ::raise(sig == SIGINT ? SIGHUP : SIGINT);  // any second one
    ::_exit(42);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), sig == SIGINT ? SIGHUP : SIGINT);
  EXPECT_FALSE(exists(registered));
}

INSTANTIATE_TEST_SUITE_P(Signals, CancelSignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST(CancelSignal, OtherSignalsStillEndTheProcessAtOnce) {
  ScratchDir dir;
  const std::string registered = dir / ".annosift-r";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static std::atomic<bool> cancel{false};
    static std::atomic<int> signal{0};
    install_temporary_cleanup();
    cancel_on_signals(&cancel, &signal);
    create_file(registered);
    ::raise(SIGUSR1);
    ::_exit(42);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGUSR1);
  EXPECT_FALSE(exists(registered));
}

}  // namespace
}  // namespace annosift
