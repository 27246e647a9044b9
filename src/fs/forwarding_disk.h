#pragma once

#include "fs/disk.h"

namespace annosift {

// A Disk that passes every call on to another one. A Disk that changes a
// few calls derives from it and overrides only those; the rest keep
// reaching the target unchanged. The target must outlive this object.
class ForwardingDisk : public Disk {
 public:
  explicit ForwardingDisk(Disk& target) : target_(target) {}

  Disk& target() const { return target_; }

  int Open(const char* path, int flags, mode_t mode) override {
    return target_.Open(path, flags, mode);
  }
  int Close(int fd) override { return target_.Close(fd); }
  int Dup(int fd) override { return target_.Dup(fd); }
  ssize_t Read(int fd, void* buf, size_t count) override {
    return target_.Read(fd, buf, count);
  }
  ssize_t Write(int fd, const void* buf, size_t count) override {
    return target_.Write(fd, buf, count);
  }
  ssize_t CopyFileRange(int fd_in, int fd_out, size_t count) override {
    return target_.CopyFileRange(fd_in, fd_out, count);
  }
  int Fstat(int fd, struct stat* st) override { return target_.Fstat(fd, st); }
  int Fchmod(int fd, mode_t mode) override { return target_.Fchmod(fd, mode); }
  int Stat(const char* path, struct stat* st) override {
    return target_.Stat(path, st);
  }
  int Mkdir(const char* path, mode_t mode) override {
    return target_.Mkdir(path, mode);
  }
  int Rename(const char* from, const char* to) override {
    return target_.Rename(from, to);
  }
  int Unlink(const char* path) override { return target_.Unlink(path); }
  int Link(const char* from, const char* to) override {
    return target_.Link(from, to);
  }
  int RealPath(const char* path, std::string* resolved) override {
    return target_.RealPath(path, resolved);
  }
  int ListDir(const char* path,
              const std::function<bool(std::string_view)>& on_name) override {
    return target_.ListDir(path, on_name);
  }
  int MemfdCreate(const char* name) override {
    return target_.MemfdCreate(name);
  }

 private:
  Disk& target_;
};

}  // namespace annosift
