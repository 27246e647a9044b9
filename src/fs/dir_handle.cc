/*
 * Opens a directory and records its descriptor and identity together, or the errno of the step
 * that failed.
 */
#include "fs/dir_handle.h"

#include <fcntl.h>

#include <cerrno>

namespace annosift {

bool DirHandle::open(int parent_fd, const std::string& name, std::string path) {
  close();
  path_ = std::move(path);
  const int fd = disk_.OpenAt(parent_fd, name.c_str(), O_PATH | O_DIRECTORY, 0);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat st;
  if (disk_.Fstat(fd, &st) != 0) {
    // Saved before Close(), which may itself change errno.
    error_ = errno;
    disk_.Close(fd);
    return false;
  }
  fd_ = fd;
  error_ = 0;
  id_ = file_id(st);
  return true;
}

void DirHandle::close() {
  if (fd_ >= 0) disk_.Close(fd_);
  fd_ = -1;
}

}  // namespace annosift
