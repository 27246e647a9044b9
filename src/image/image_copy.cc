/*
 * Opens, copies and reads images through a Disk. A caller opens the image first and passes on the
 * descriptor and status: the status picks the way to copy, sizes the first read and bounds
 * FileImageBytes.
 */
#include "image/image_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fs/file_ops.h"

namespace annosift {

Status open_image(Disk& disk, const std::string& path, int* fd,
                  struct stat* st) {
  return open_regular_file(disk, path, fd, st);
}

Status copy_image(Disk& disk, int in_fd, const struct stat& in_st,
                  const std::string& in_path, int out_fd,
                  const std::string& out_path) {
  return has_holes(in_st)
             ? copy_data_extents(disk, in_fd, in_path, out_fd, out_path)
             : copy_contents(disk, in_fd, in_path, out_fd, out_path);
}

Status read_image(Disk& disk, int in_fd, const struct stat& in_st,
                  const std::string& in_path, std::string* bytes) {
  // One byte more than the status says, to see a file that grew meanwhile
  // to its end.
  size_t want = static_cast<size_t>(in_st.st_size) + 1;
  size_t have = 0;
  for (;;) {
    bytes->resize(want);
    size_t got = 0;
    Status s = read_fully(disk, in_fd, in_path, bytes->data() + have,
                          want - have, &got);
    if (!s.ok()) return s;
    have += got;
    // A short count means the end was reached. A full buffer leaves that open, so it doubles: from
    // a status of 3 bytes, want goes 4, 8, 16.
    if (have < want) break;
    want *= 2;
  }
  bytes->resize(have);
  return Status();
}

Status FileImageBytes::read(uint64_t offset, size_t n, std::string* out) {
  out->clear();
  if (offset >= size_) return Status();
  // Cannot wrap, as offsets at or past the end returned above: with size 10000, 4096 bytes at 9000
  // become 1000.
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
  if (disk_.Lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return Status::IoError(path_, errno);
  }
  out->resize(n);
  size_t got = 0;
  Status s = read_fully(disk_, fd_, path_, out->data(), n, &got);
  out->resize(s.ok() ? got : 0);
  return s;
}

}  // namespace annosift
