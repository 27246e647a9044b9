/*
 * Puts a checkpoint in front of the real file system. Nearly every call first passes
 * should_fail(), which runs the hooks, counts the call and decides whether it fails; only then is
 * it forwarded, so a failed call has no effect on disk. Output to descriptors 1 and 2 ends in
 * memory instead. One mutex guards the counters, the last failure and the captured text, and it is
 * released before the real call is made.
 */
#include "testing/test_disk.h"

#include <cerrno>

namespace annosift {

std::string TestDisk::written(int fd) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = captured_.find(fd);
  return it == captured_.end() ? "" : it->second;
}

uint64_t TestDisk::calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

std::string TestDisk::failed_call() const {
  std::lock_guard<std::mutex> lock(mu_);
  return failed_call_;
}

bool TestDisk::should_fail(const char* call, const char* path) {
  // The hooks run before the lock is taken: the mutex is not recursive, so a hook that asks for
  // calls() or written() would otherwise deadlock.
  if (hook_) hook_();
  if (path_hook_) path_hook_(call, path);
  std::lock_guard<std::mutex> lock(mu_);
  const std::string_view p(path);
  const std::string_view end(fail_path_end_);
  // A longer path matches only at a '/' boundary: for "a.xml", "in/a.xml" matches but "ba.xml"
  // does not. The size test comes first so that the index of that '/' cannot wrap below zero.
  if (!fail_name_.empty() && fail_name_ == call &&
      (p == end ||
       (p.size() > end.size() && p.substr(p.size() - end.size()) == end &&
        p[p.size() - end.size() - 1] == '/'))) {
    // This rule is checked before the numbered one and returns early, so the call is counted in
    // calls() but not in kind_calls_.
    ++calls_;
    failed_call_ = std::string(call) + "(" + path + ")";
    errno = fail_path_errno_;
    return true;
  }
  ++calls_;
  uint64_t index = calls_ - 1;
  // With kinds set, the index counts only those kinds. For {"fsync"} and n = 1, the run open,
  // fsync, write, fsync gives the two flushes 0 and 1, so the second fails while calls() is 4.
  if (!fail_kinds_.empty()) {
    if (fail_kinds_.count(call) == 0) return false;
    index = kind_calls_++;
  }
  // Each index comes up once, so a numbered failure strikes one call and a retry goes through.
  if (index != fail_at_) return false;
  failed_call_ = std::string(call) + "(" + path + ")";
  // Set after the string is built, since an allocation may change errno.
  errno = fail_errno_;
  return true;
}

int TestDisk::Open(const char* path, int flags, mode_t mode) {
  if (should_fail("open", path)) return -1;
  return ForwardingDisk::Open(path, flags, mode);
}

int TestDisk::Close(int fd) {
  // Never failed: a close that fails still releases the descriptor. (The
  // check of a written file's close has a test double of its own.)
  if (hook_) hook_();
  return ForwardingDisk::Close(fd);
}

int TestDisk::Dup(int fd) {
  if (should_fail("dup", "")) return -1;
  return ForwardingDisk::Dup(fd);
}

ssize_t TestDisk::Read(int fd, void* buf, size_t count) {
  // Calls on a bare descriptor have no path to give, so failed_call() shows them as "read()".
  if (should_fail("read", "")) return -1;
  return ForwardingDisk::Read(fd, buf, clamp(count, max_read_));
}

ssize_t TestDisk::Write(int fd, const void* buf, size_t count) {
  if (should_fail("write", fd == 1 ? "<stdout>" : fd == 2 ? "<stderr>" : "")) {
    return -1;
  }
  // A limit of 4 turns a 10-byte write into one that returns 4, so the caller has to loop for the
  // rest; a limit of 0 means none. Captured output is shortened too.
  count = clamp(count, max_write_);
  if (fd == 1 || fd == 2) {
    std::lock_guard<std::mutex> lock(mu_);
    // Such a write has already been counted, but failed_call() does not name it.
    if (capture_error_ != 0) {
      errno = capture_error_;
      return -1;
    }
    captured_[fd].append(static_cast<const char*>(buf), count);
    return static_cast<ssize_t>(count);
  }
  return ForwardingDisk::Write(fd, buf, count);
}

ssize_t TestDisk::CopyFileRange(int fd_in, int fd_out, size_t count) {
  if (should_fail("copy_file_range", "")) return -1;
  // Copies obey the write limit, not the read limit.
  return ForwardingDisk::CopyFileRange(fd_in, fd_out, clamp(count, max_write_));
}

int TestDisk::Fstat(int fd, struct stat* st) {
  if (should_fail("fstat", "")) return -1;
  return ForwardingDisk::Fstat(fd, st);
}

int TestDisk::Fdatasync(int fd) {
  if (should_fail("fdatasync", "")) return -1;
  return ForwardingDisk::Fdatasync(fd);
}

int TestDisk::Fsync(int fd) {
  if (should_fail("fsync", "")) return -1;
  return ForwardingDisk::Fsync(fd);
}

off_t TestDisk::Lseek(int fd, off_t offset, int whence) {
  if (should_fail("lseek", "")) return -1;
  return ForwardingDisk::Lseek(fd, offset, whence);
}

int TestDisk::Ftruncate(int fd, off_t length) {
  if (should_fail("ftruncate", "")) return -1;
  return ForwardingDisk::Ftruncate(fd, length);
}

int TestDisk::Fchmod(int fd, mode_t mode) {
  if (should_fail("fchmod", "")) return -1;
  return ForwardingDisk::Fchmod(fd, mode);
}

int TestDisk::Stat(const char* path, struct stat* st) {
  if (should_fail("stat", path)) return -1;
  return ForwardingDisk::Stat(path, st);
}

int TestDisk::OpenAt(int dir_fd, const char* path, int flags, mode_t mode) {
  if (should_fail("openat", path)) return -1;
  return ForwardingDisk::OpenAt(dir_fd, path, flags, mode);
}

int TestDisk::FstatAt(int dir_fd, const char* path, struct stat* st,
                      int flags) {
  if (should_fail("fstatat", path)) return -1;
  return ForwardingDisk::FstatAt(dir_fd, path, st, flags);
}

int TestDisk::MkdirAt(int dir_fd, const char* path, mode_t mode) {
  if (should_fail("mkdirat", path)) return -1;
  return ForwardingDisk::MkdirAt(dir_fd, path, mode);
}

int TestDisk::RenameAt(int from_dir_fd, const char* from, int to_dir_fd,
                       const char* to) {
  // Renames and links are matched and reported by their new name, so fail_calls_on() must be given
  // the destination, not the source.
  if (should_fail("renameat", to)) return -1;
  return ForwardingDisk::RenameAt(from_dir_fd, from, to_dir_fd, to);
}

int TestDisk::UnlinkAt(int dir_fd, const char* path, int flags) {
  if (should_fail("unlinkat", path)) return -1;
  return ForwardingDisk::UnlinkAt(dir_fd, path, flags);
}

int TestDisk::LinkAt(int from_dir_fd, const char* from, int to_dir_fd,
                     const char* to, int flags) {
  if (should_fail("linkat", to)) return -1;
  return ForwardingDisk::LinkAt(from_dir_fd, from, to_dir_fd, to, flags);
}

int TestDisk::SymlinkAt(const char* target, int dir_fd, const char* path) {
  // Matched by the link being made, not by what it points to.
  if (should_fail("symlinkat", path)) return -1;
  return ForwardingDisk::SymlinkAt(target, dir_fd, path);
}

int TestDisk::RealPath(const char* path, std::string* resolved) {
  if (should_fail("realpath", path)) return -1;
  return ForwardingDisk::RealPath(path, resolved);
}

int TestDisk::ListDir(const char* path,
                      const std::function<bool(std::string_view)>& on_name) {
  if (should_fail("listdir", path)) return -1;
  return ForwardingDisk::ListDir(path, on_name);
}

int TestDisk::MemfdCreate(const char* name) {
  // The memfd's name takes the place of a path, for matching and in failed_call().
  if (should_fail("memfd_create", name)) return -1;
  return ForwardingDisk::MemfdCreate(name);
}

}  // namespace annosift
