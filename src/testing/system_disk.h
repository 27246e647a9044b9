#pragma once

#include <sys/resource.h>
#include <sys/statfs.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "fs/forwarding_disk.h"

namespace annosift {

// The real file system, but for what a test says of the system around it:
// the limit on open descriptors, how many are open (as /proc/self/fd
// lists them), the type of every file system and the flags of every
// directory. What is left unset is the system's own.
class SystemDisk : public ForwardingDisk {
 public:
  SystemDisk() : ForwardingDisk(RealDisk()) {}

  // getrlimit(RLIMIT_NOFILE) gives `limit` (RLIM_INFINITY for none), or
  // fails with `err` when it is not 0.
  void set_file_limit(rlim_t limit, int err = 0) {
    file_limit_ = limit;
    file_limit_errno_ = err;
  }
  // /proc/self/fd lists `open` descriptors (its own among them), or fails
  // with `err` when it is not 0.
  void set_open_descriptors(uint64_t open, int err = 0) {
    open_ = open;
    open_errno_ = err;
  }
  // Every file system is of type `magic`, and every directory has `flags`
  // (or cannot tell them, failing with `err` when it is not 0).
  void set_file_system(long magic, unsigned flags, int err = 0) {
    magic_ = magic;
    dir_flags_ = flags;
    dir_flags_errno_ = err;
  }

  int GetFileLimit(struct rlimit* limit) override {
    if (!file_limit_) return ForwardingDisk::GetFileLimit(limit);
    if (file_limit_errno_ != 0) return fail(file_limit_errno_);
    limit->rlim_cur = limit->rlim_max = *file_limit_;
    return 0;
  }
  int ListDir(const char* path,
              const std::function<bool(std::string_view)>& on_name) override {
    if (!open_ || std::string_view(path) != "/proc/self/fd") {
      return ForwardingDisk::ListDir(path, on_name);
    }
    if (open_errno_ != 0) return fail(open_errno_);
    for (uint64_t k = 0; k < *open_; ++k) {
      if (!on_name(std::to_string(k))) break;
    }
    return 0;
  }
  int Fstatfs(int fd, struct statfs* fs) override {
    const int result = ForwardingDisk::Fstatfs(fd, fs);
    if (result == 0 && magic_) fs->f_type = *magic_;
    return result;
  }
  int GetDirFlags(int dir_fd, unsigned* flags) override {
    if (!magic_) return ForwardingDisk::GetDirFlags(dir_fd, flags);
    if (dir_flags_errno_ != 0) return fail(dir_flags_errno_);
    *flags = dir_flags_;
    return 0;
  }

 private:
  static int fail(int err) {
    errno = err;
    return -1;
  }

  std::optional<rlim_t> file_limit_;
  int file_limit_errno_ = 0;
  std::optional<uint64_t> open_;
  int open_errno_ = 0;
  std::optional<long> magic_;
  unsigned dir_flags_ = 0;
  int dir_flags_errno_ = 0;
};

}  // namespace annosift
