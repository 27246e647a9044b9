#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fs/forwarding_disk.h"

namespace annosift {

// A Disk for tests: the real file system, except that writes to descriptors
// 1 and 2 are captured instead of written, that reads and writes can be
// made to come back short, and that any single call can be made to fail.
class TestDisk : public ForwardingDisk {
 public:
  TestDisk() : ForwardingDisk(RealDisk()) {}

  // What was written to captured descriptor `fd`.
  std::string written(int fd) const;
  // Every read, write and copy moves at most `n` bytes per call.
  void set_max_read(size_t n) { max_read_ = n; }
  void set_max_write(size_t n) { max_write_ = n; }
  // Writes to captured descriptors fail with `err` from now on.
  void fail_writes_with(int err) { capture_error_ = err; }
  // Call number `n` (counting every call of this Disk from 0) fails with
  // `err`; the call is not made.
  void fail_call(uint64_t n, int err) {
    fail_at_ = n;
    fail_errno_ = err;
    fail_kinds_.clear();
  }
  // Call number `n` of those named in `kinds` ("fsync", "linkat", ... as
  // in failed_call(); counting only those, from 0) fails with `err`; the
  // call is not made. calls() still counts every call.
  void fail_call_of(std::set<std::string> kinds, uint64_t n, int err) {
    fail_at_ = n;
    fail_errno_ = err;
    fail_kinds_ = std::move(kinds);
  }
  // Every call named `call` ("open", "linkat", ... as in failed_call())
  // whose path is `path_end` or ends in "/" + `path_end` fails with `err`,
  // on whichever thread and in whichever order it comes; the call is not
  // made. (The *at calls name the path relative to their directory.)
  void fail_calls_on(const std::string& call, const std::string& path_end,
                     int err) {
    fail_name_ = call;
    fail_path_end_ = path_end;
    fail_path_errno_ = err;
  }
  // How many calls were made so far, and which call was failed (empty when
  // none was), as "name(path)"; a write names the captured descriptor it
  // went to, as "write(<stdout>)" or "write(<stderr>)".
  uint64_t calls() const;
  std::string failed_call() const;
  // `hook` runs at the start of every call of this Disk (Close included,
  // which is never counted or failed), before the call is counted or made;
  // on several threads at once when the caller has workers.
  void set_call_hook(std::function<void()> hook) { hook_ = std::move(hook); }
  // `hook` runs at the start of every counted call, after the call hook,
  // with the call's name and path as failed_call() gives them; on several
  // threads at once when the caller has workers.
  void set_path_hook(
      std::function<void(const std::string& call, const std::string& path)>
          hook) {
    path_hook_ = std::move(hook);
  }

  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  int Dup(int fd) override;
  ssize_t Read(int fd, void* buf, size_t count) override;
  ssize_t Write(int fd, const void* buf, size_t count) override;
  ssize_t CopyFileRange(int fd_in, int fd_out, size_t count) override;
  int Fstat(int fd, struct stat* st) override;
  int Fchmod(int fd, mode_t mode) override;
  off_t Lseek(int fd, off_t offset, int whence) override;
  int Fdatasync(int fd) override;
  int Fsync(int fd) override;
  int Ftruncate(int fd, off_t length) override;
  int Stat(const char* path, struct stat* st) override;
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode) override;
  int FstatAt(int dir_fd, const char* path, struct stat* st,
              int flags) override;
  int MkdirAt(int dir_fd, const char* path, mode_t mode) override;
  int RenameAt(int from_dir_fd, const char* from, int to_dir_fd,
               const char* to) override;
  int UnlinkAt(int dir_fd, const char* path, int flags) override;
  int LinkAt(int from_dir_fd, const char* from, int to_dir_fd, const char* to,
             int flags) override;
  int SymlinkAt(const char* target, int dir_fd, const char* path) override;
  int RealPath(const char* path, std::string* resolved) override;
  int ListDir(const char* path,
              const std::function<bool(std::string_view)>& on_name) override;
  int MemfdCreate(const char* name) override;

 private:
  // Runs the hook and counts the call; true when it is the one to fail
  // (errno is then set).
  bool should_fail(const char* call, const char* path);
  size_t clamp(size_t count, size_t max) const {
    return max == 0 || count < max ? count : max;
  }

  std::function<void()> hook_;
  std::function<void(const std::string&, const std::string&)> path_hook_;
  mutable std::mutex mu_;
  uint64_t calls_ = 0;
  uint64_t fail_at_ = UINT64_MAX;
  std::set<std::string> fail_kinds_;  // empty: every call counts for fail_at_
  uint64_t kind_calls_ = 0;           // the calls of fail_kinds_ so far
  int fail_errno_ = 0;
  std::string failed_call_;
  std::string fail_name_;
  std::string fail_path_end_;
  int fail_path_errno_ = 0;
  size_t max_read_ = 0;
  size_t max_write_ = 0;
  int capture_error_ = 0;
  std::map<int, std::string> captured_;
};

}  // namespace annosift
