/*
 * Carries out the Disk interface on the live kernel: most methods hand their arguments straight to
 * one system call and return its result with errno as the call left it. Retries and short
 * transfers are left to callers such as read_fully() and write_fully(). The methods that take
 * several steps keep the first failure's errno across their own cleanup. The object holds no
 * fields, so threads sharing the one from RealDisk() meet only in the kernel and the C library.
 */
#include "fs/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace annosift {
namespace {

class SystemDisk final : public Disk {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    return ::open(path, flags | O_CLOEXEC, mode);
  }
  int Close(int fd) override { return ::close(fd); }
  // dup(2) would hand back a descriptor without close-on-exec; this sets the flag in the same
  // step, leaving no gap for a fork and exec in another thread. The 0 asks for the lowest free
  // number.
  int Dup(int fd) override { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
  ssize_t Read(int fd, void* buf, size_t count) override {
    return ::read(fd, buf, count);
  }
  ssize_t Write(int fd, const void* buf, size_t count) override {
    return ::write(fd, buf, count);
  }
  ssize_t CopyFileRange(int fd_in, int fd_out, size_t count) override {
    // Null offsets make the kernel use and advance both descriptors' own offsets, so copy_span()
    // can call again after a partial copy without tracking positions.
    return ::copy_file_range(fd_in, nullptr, fd_out, nullptr, count, 0);
  }
  int Fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
  int Fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int Fdatasync(int fd) override { return ::fdatasync(fd); }
  int Fsync(int fd) override { return ::fsync(fd); }
  off_t Lseek(int fd, off_t offset, int whence) override {
    return ::lseek(fd, offset, whence);
  }
  int Ftruncate(int fd, off_t length) override {
    return ::ftruncate(fd, length);
  }
  int Stat(const char* path, struct stat* st) override {
    return ::stat(path, st);
  }
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode) override {
    return ::openat(dir_fd, path, flags | O_CLOEXEC, mode);
  }
  int FstatAt(int dir_fd, const char* path, struct stat* st,
              int flags) override {
    return ::fstatat(dir_fd, path, st, flags);
  }
  int MkdirAt(int dir_fd, const char* path, mode_t mode) override {
    return ::mkdirat(dir_fd, path, mode);
  }
  int RenameAt(int from_dir_fd, const char* from, int to_dir_fd,
               const char* to) override {
    return ::renameat(from_dir_fd, from, to_dir_fd, to);
  }
  int UnlinkAt(int dir_fd, const char* path, int flags) override {
    return ::unlinkat(dir_fd, path, flags);
  }
  int LinkAt(int from_dir_fd, const char* from, int to_dir_fd, const char* to,
             int flags) override {
    return ::linkat(from_dir_fd, from, to_dir_fd, to, flags);
  }
  int SymlinkAt(const char* target, int dir_fd, const char* path) override {
    return ::symlinkat(target, dir_fd, path);
  }
  int RealPath(const char* path, std::string* resolved) override {
    // Given a null buffer, realpath() allocates the result, which is freed below once copied.
    char* absolute = ::realpath(path, nullptr);
    if (absolute == nullptr) return -1;
    resolved->assign(absolute);
    ::free(absolute);
    return 0;
  }
  int ListDir(const char* path,
              const std::function<bool(std::string_view)>& on_name) override {
    DIR* dir = ::opendir(path);
    if (dir == nullptr) return -1;
    for (;;) {
      // readdir() returns null both at the end and on error, and only errno tells them apart. It
      // is reset on every round because `on_name` may have left a value in it.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const char* n = entry->d_name;
      if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
      if (!on_name(n)) {
        ::closedir(dir);
        // Stopping early at the callback's wish counts as success.
        return 0;
      }
    }
    // Saved before closedir(), which may overwrite it; 0 here means the listing reached its end.
    const int err = errno;
    ::closedir(dir);
    if (err != 0) {
      errno = err;
      return -1;
    }
    return 0;
  }
  int MemfdCreate(const char* name) override {
    return ::memfd_create(name, MFD_CLOEXEC);
  }
  int Fstatfs(int fd, struct statfs* fs) override { return ::fstatfs(fd, fs); }
  int GetDirFlags(int dir_fd, unsigned* flags) override {
    // An O_PATH descriptor refuses ioctl with EBADF, so "." is opened for reading through it.
    const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int result = ::ioctl(fd, FS_IOC_GETFLAGS, flags);
    // names_are_exact() tells ENOTTY from other failures, so close() must not disturb the ioctl's
    // errno.
    const int err = errno;
    ::close(fd);
    errno = err;
    return result;
  }
  int GetFileLimit(struct rlimit* limit) override {
    return ::getrlimit(RLIMIT_NOFILE, limit);
  }
};

}  // namespace

Disk& RealDisk() {
  // Built on the first call; threads arriving during that wait for it to finish.
  static SystemDisk disk;
  return disk;
}

}  // namespace annosift
