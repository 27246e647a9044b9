#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "fs/disk.h"

namespace annosift {

// What identifies a file system object however it is reached (a symbolic
// link, a bind mount, another spelling of its path): device and inode.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

inline FileId file_id(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// A directory opened once, through which every later call in it is made, so
// that whatever replaces its path meanwhile (a rename, a symbolic link, another
// directory) cannot redirect a single call. A handle that could not be opened
// remembers why, so that the first call meant for it can fail with the cause a
// call through the path would have met.
class DirHandle {
 public:
  explicit DirHandle(Disk& disk) : disk_(disk) {}
  ~DirHandle() { close(); }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;

  // Opens directory `name`, relative to directory descriptor `parent_fd`
  // (or AT_FDCWD), following a symbolic link; `path` names it in messages.
  // Closes the directory held before. Returns false when it cannot be
  // opened or identified: fd() is then -1 and error() the cause.
  bool open(int parent_fd, const std::string& name, std::string path);
  void close();

  // An O_PATH descriptor: it serves as the directory of the *at calls and
  // for fstat; a call that needs the directory open for reading (fsync, a
  // listing) opens "." through it.
  int fd() const { return fd_; }
  Disk& disk() const { return disk_; }
  int error() const { return error_; }
  FileId id() const { return id_; }
  const std::string& path() const { return path_; }

 private:
  Disk& disk_;
  int fd_ = -1;
  int error_ = 0;
  FileId id_;
  std::string path_;
};

}  // namespace annosift
