#include "output/staged_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "fs/file_ops.h"
#include "fs/path.h"

namespace annosift {
namespace {

std::atomic<bool> g_named_only{false};
std::atomic<uint64_t> g_temp_counter{0};

// Temporaries to remove when a signal ends the process. A slot's path is
// written while the slot is reserved (1) and published (2) afterwards, so
// the handler only ever reads complete paths.
constexpr int kCleanupSlots = 256;
char g_cleanup_paths[kCleanupSlots][PATH_MAX];
std::atomic<int> g_cleanup_state[kCleanupSlots];

int register_temporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int k = 0; k < kCleanupSlots; ++k) {
    int expected = 0;
    if (g_cleanup_state[k].compare_exchange_strong(expected, 1)) {
      std::memcpy(g_cleanup_paths[k], path.c_str(), path.size() + 1);
      g_cleanup_state[k].store(2);
      return k;
    }
  }
  return -1;
}

void unregister_temporary(int slot) {
  if (slot >= 0) g_cleanup_state[slot].store(0);
}

// Set by the signal handler when it starts. The other threads go on while
// it runs, so a temporary name is only ever created inside
// create_registered(), which the handler waits for and which refuses to
// start once the handler has: no name escapes the handler's removal.
std::atomic<bool> g_dying{false};
std::atomic<int> g_creating{0};  // create_registered() calls under way

void remove_temporaries_and_die(int sig) {
  g_dying.store(true);
  // Bounded, in case a creation is stuck in the kernel.
  for (int k = 0; k < 2000 && g_creating.load() > 0; ++k) {
    const struct timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  for (int k = 0; k < kCleanupSlots; ++k) {
    if (g_cleanup_state[k].load() == 2) ::unlink(g_cleanup_paths[k]);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Registers `path` for removal by the signal handler (into `*slot`) and
// then creates it through `make`, which returns -1 with errno set on
// failure. SIGINT and SIGTERM are held off meanwhile, so the handler never
// runs in a thread that is creating a name; once it has started, creation
// fails with EINTR.
template <typename Make>
int create_registered(const std::string& path, int* slot, Make make) {
  sigset_t held, old;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &held, &old);
  g_creating.fetch_add(1);
  int result = -1;
  int err = EINTR;
  if (!g_dying.load()) {
    *slot = register_temporary(path);
    result = make();
    err = errno;
  }
  g_creating.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return result;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string_view base_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

void StagedFile::force_named_temporaries_for_testing(bool on) {
  g_named_only.store(on);
}

void install_temporary_cleanup() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = remove_temporaries_and_die;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

void StagedFile::make_temporary_name() {
  temp_path_ = path_join(dir_, ".annosift-" + std::to_string(::getpid()) +
                                   "-" + std::to_string(++g_temp_counter));
}

void StagedFile::forget_temporary() {
  unregister_temporary(temp_slot_);
  temp_slot_ = -1;
  temp_path_.clear();
}

void StagedFile::close_fd() {
  if (fd_ >= 0) disk_.Close(fd_);
  fd_ = -1;
}

Status StagedFile::create(const std::string& dir, const std::string& final_path,
                          mode_t mode, bool keep_existing_mode) {
  discard();
  dir_ = dir;
  final_path_ = final_path;
  keep_existing_mode_ = keep_existing_mode;
  if (!g_named_only.load()) {
    fd_ = disk_.Open(dir.c_str(), O_TMPFILE | O_WRONLY, mode);
    if (fd_ >= 0) return Status();
    if (!tmpfile_unsupported(errno)) return Status::IoError(final_path, errno);
  }
  make_temporary_name();
  fd_ = create_registered(temp_path_, &temp_slot_, [&] {
    return disk_.Open(temp_path_.c_str(), O_CREAT | O_EXCL | O_WRONLY, mode);
  });
  if (fd_ < 0) {
    const int err = errno;
    forget_temporary();
    return Status::IoError(final_path, err);
  }
  return Status();
}

Status StagedFile::write(std::string_view data) {
  return write_fully(disk_, fd_, final_path_, data);
}

Status StagedFile::place(const Source* copy_of) {
  return put_at(final_path_, copy_of, /*directory_receives=*/true);
}

Status StagedFile::put_at(const std::string& target, const Source* copy_of,
                          bool directory_receives) {
  if (temp_path_.empty()) {
    // Unnamed: linking it in is one directory operation, unless something
    // already stands at the target.
    if (disk_.Link(proc_fd_path(fd_).c_str(), target.c_str()) == 0) {
      close_fd();
      return Status();
    }
    if (errno != EEXIST) return Status::IoError(target, errno);
  }
  struct stat st;
  if (disk_.Stat(target.c_str(), &st) == 0) {
    if (copy_of != nullptr && same_file(st, *copy_of->st)) {
      return Status::Refused(
          target, "is the same file as " + std::string(copy_of->path));
    }
    if (copy_of != nullptr && directory_receives && S_ISDIR(st.st_mode)) {
      final_path_ = path_join(target, base_name(copy_of->path));
      return put_at(final_path_, copy_of, /*directory_receives=*/false);
    }
    if (keep_existing_mode_ && S_ISREG(st.st_mode) &&
        disk_.Fchmod(fd_, copyable_permissions(st.st_mode)) != 0) {
      return Status::IoError(target, errno);
    }
  }
  if (temp_path_.empty()) {
    make_temporary_name();
    if (create_registered(temp_path_, &temp_slot_, [&] {
          return disk_.Link(proc_fd_path(fd_).c_str(), temp_path_.c_str());
        }) != 0) {
      const int err = errno;
      forget_temporary();
      return Status::IoError(target, err);
    }
  }
  // Replaces a file or symbolic link at the target, never writing through
  // it; on failure discard() removes the temporary.
  if (disk_.Rename(temp_path_.c_str(), target.c_str()) != 0) {
    return Status::IoError(target, errno);
  }
  forget_temporary();
  close_fd();
  return Status();
}

void StagedFile::discard() {
  close_fd();
  if (!temp_path_.empty()) {
    disk_.Unlink(temp_path_.c_str());
    forget_temporary();
  }
}

}  // namespace annosift
