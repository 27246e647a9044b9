#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace annosift {

// The system calls the tool makes on files, behind one interface so that
// tests can make any single call fail or come back short; only the removal
// of temporaries when a signal ends the process (output/temporary_registry)
// calls the kernel directly. Every call behaves like the POSIX call of the
// same name: on failure it returns -1 and sets errno. Implementations must
// be safe to call from several threads at once.
class Disk {
 public:
  virtual ~Disk() = default;

  // Open and OpenAt add O_CLOEXEC to `flags`.
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual int Close(int fd) = 0;
  // dup(2), close-on-exec.
  virtual int Dup(int fd) = 0;
  virtual ssize_t Read(int fd, void* buf, size_t count) = 0;
  virtual ssize_t Write(int fd, const void* buf, size_t count) = 0;
  // copy_file_range(2) between the current offsets of two descriptors.
  virtual ssize_t CopyFileRange(int fd_in, int fd_out, size_t count) = 0;
  virtual int Fstat(int fd, struct stat* st) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  virtual off_t Lseek(int fd, off_t offset, int whence) = 0;
  virtual int Fdatasync(int fd) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Ftruncate(int fd, off_t length) = 0;
  // stat(2): follows symbolic links.
  virtual int Stat(const char* path, struct stat* st) = 0;
  // The calls below resolve a relative path against an open directory
  // (`dir_fd`, or AT_FDCWD for the working directory), as openat(2) and its
  // kin do, so that a directory opened once keeps receiving them whatever
  // becomes of its path meanwhile.
  virtual int OpenAt(int dir_fd, const char* path, int flags, mode_t mode) = 0;
  virtual int FstatAt(int dir_fd, const char* path, struct stat* st,
                      int flags) = 0;
  virtual int MkdirAt(int dir_fd, const char* path, mode_t mode) = 0;
  virtual int RenameAt(int from_dir_fd, const char* from, int to_dir_fd,
                       const char* to) = 0;
  virtual int UnlinkAt(int dir_fd, const char* path, int flags) = 0;
  virtual int LinkAt(int from_dir_fd, const char* from, int to_dir_fd,
                     const char* to, int flags) = 0;
  virtual int SymlinkAt(const char* target, int dir_fd, const char* path) = 0;
  // realpath(3): the absolute path of `path` with every symbolic link, "."
  // and ".." resolved, in `*resolved`. Returns 0, or -1 with errno set and
  // `*resolved` untouched.
  virtual int RealPath(const char* path, std::string* resolved) = 0;
  // Calls `on_name` with every name in directory `path` except "." and
  // "..", in the order the file system yields them, until it returns false.
  // Returns 0, or -1 with errno set.
  virtual int ListDir(const char* path,
                      const std::function<bool(std::string_view)>& on_name) = 0;
  // memfd_create(2): an anonymous file, which no directory holds.
  virtual int MemfdCreate(const char* name) = 0;
  // fstatfs(2).
  virtual int Fstatfs(int fd, struct statfs* fs) = 0;
  // The inode flags of the directory open as `dir_fd` (O_PATH will do):
  // ioctl(2) FS_IOC_GETFLAGS on it, opened for reading; ENOTTY where the
  // file system keeps none.
  virtual int GetDirFlags(int dir_fd, unsigned* flags) = 0;
  // getrlimit(2) of RLIMIT_NOFILE: how many descriptors may be open.
  virtual int GetFileLimit(struct rlimit* limit) = 0;
};

// The real file system.
Disk& RealDisk();

}  // namespace annosift
