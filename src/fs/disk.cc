#include "fs/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <stdlib.h>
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
  int Dup(int fd) override { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
  ssize_t Read(int fd, void* buf, size_t count) override {
    return ::read(fd, buf, count);
  }
  ssize_t Write(int fd, const void* buf, size_t count) override {
    return ::write(fd, buf, count);
  }
  ssize_t CopyFileRange(int fd_in, int fd_out, size_t count) override {
    return ::copy_file_range(fd_in, nullptr, fd_out, nullptr, count, 0);
  }
  int Fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
  int Fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int Stat(const char* path, struct stat* st) override {
    return ::stat(path, st);
  }
  int Mkdir(const char* path, mode_t mode) override {
    return ::mkdir(path, mode);
  }
  int Rename(const char* from, const char* to) override {
    return ::rename(from, to);
  }
  int Unlink(const char* path) override { return ::unlink(path); }
  int Link(const char* from, const char* to) override {
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW);
  }
  int RealPath(const char* path, std::string* resolved) override {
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
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const char* n = entry->d_name;
      if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
      if (!on_name(n)) {
        ::closedir(dir);
        return 0;
      }
    }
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
};

}  // namespace

Disk& RealDisk() {
  static SystemDisk disk;
  return disk;
}

}  // namespace annosift
