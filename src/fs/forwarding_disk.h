/*
 * Puts a layer between a caller and a Disk so that a subclass can watch, change or fail chosen
 * calls. Each method makes one call of the same name on the target and runs nothing after it, so
 * results, out-parameters and errno arrive just as the target left them. The only state is the
 * reference to the target. Descriptors are the target's own numbers, so one opened through this
 * object also works on the target directly.
 */
#pragma once

#include "fs/disk.h"

namespace annosift {

// A Disk that passes every call on to another one. A Disk that changes a
// few calls derives from it and overrides only those; the rest keep
// reaching the target unchanged. The target must outlive this object.
class ForwardingDisk : public Disk {
 public:
  explicit ForwardingDisk(Disk& target) : target_(target) {}

  // Calls made through this reference go past the overrides of a subclass. The const covers only
  // this object: the Disk handed out can still be changed.
  Disk& target() const { return target_; }

  // Open and OpenAt are forwarded separately, so a subclass that counts or fails opens has to
  // override both. The same goes for Stat, Fstat and FstatAt.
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
  // Goes to the target as one call, so bytes copied this way never pass through a subclass's Read
  // or Write.
  ssize_t CopyFileRange(int fd_in, int fd_out, size_t count) override {
    return target_.CopyFileRange(fd_in, fd_out, count);
  }
  int Fstat(int fd, struct stat* st) override { return target_.Fstat(fd, st); }
  int Fchmod(int fd, mode_t mode) override { return target_.Fchmod(fd, mode); }
  int Fdatasync(int fd) override { return target_.Fdatasync(fd); }
  int Fsync(int fd) override { return target_.Fsync(fd); }
  off_t Lseek(int fd, off_t offset, int whence) override {
    return target_.Lseek(fd, offset, whence);
  }
  int Ftruncate(int fd, off_t length) override {
    return target_.Ftruncate(fd, length);
  }
  int Stat(const char* path, struct stat* st) override {
    return target_.Stat(path, st);
  }
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode) override {
    return target_.OpenAt(dir_fd, path, flags, mode);
  }
  int FstatAt(int dir_fd, const char* path, struct stat* st,
              int flags) override {
    return target_.FstatAt(dir_fd, path, st, flags);
  }
  int MkdirAt(int dir_fd, const char* path, mode_t mode) override {
    return target_.MkdirAt(dir_fd, path, mode);
  }
  int RenameAt(int from_dir_fd, const char* from, int to_dir_fd,
               const char* to) override {
    return target_.RenameAt(from_dir_fd, from, to_dir_fd, to);
  }
  int UnlinkAt(int dir_fd, const char* path, int flags) override {
    return target_.UnlinkAt(dir_fd, path, flags);
  }
  int LinkAt(int from_dir_fd, const char* from, int to_dir_fd, const char* to,
             int flags) override {
    return target_.LinkAt(from_dir_fd, from, to_dir_fd, to, flags);
  }
  // Here `target` is the text the link will hold, hiding the accessor of that name; the disk is
  // `target_`.
  int SymlinkAt(const char* target, int dir_fd, const char* path) override {
    return target_.SymlinkAt(target, dir_fd, path);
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
  int Fstatfs(int fd, struct statfs* fs) override {
    return target_.Fstatfs(fd, fs);
  }
  int GetDirFlags(int dir_fd, unsigned* flags) override {
    return target_.GetDirFlags(dir_fd, flags);
  }
  int GetFileLimit(struct rlimit* limit) override {
    return target_.GetFileLimit(limit);
  }

 private:
  // A reference cannot be reseated, so the target is fixed at construction and the object cannot
  // be assigned to.
  Disk& target_;
};

}  // namespace annosift
