#include "image/image_copy.h"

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

}  // namespace annosift
