#pragma once

#include <sys/stat.h>

#include <string>

#include "base/status.h"
#include "fs/disk.h"

namespace annosift {

// Opens the image `path` for reading: it must be a regular file (following
// symbolic links). On success `*fd` is open and `*st` holds its status; on
// failure nothing is left open.
Status open_image(Disk& disk, const std::string& path, int* fd,
                  struct stat* st);

// Copies the whole image open at `in_fd` (whose status is `in_st`) to the
// start of the empty file open at `out_fd`, byte for byte; an image with
// holes keeps them, as cp does. `in_path` and `out_path` name the two in
// messages. On failure `out_fd` holds part of the copy.
Status copy_image(Disk& disk, int in_fd, const struct stat& in_st,
                  const std::string& in_path, int out_fd,
                  const std::string& out_path);

}  // namespace annosift
