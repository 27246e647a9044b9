#pragma once

#include <sys/stat.h>

#include <string>

#include "base/status.h"
#include "fs/disk.h"
#include "image/probe.h"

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

// Reads the whole image open at `in_fd` (whose status is `in_st`) from its
// start into *bytes, which keeps its storage from image to image. `in_path`
// names it in messages.
Status read_image(Disk& disk, int in_fd, const struct stat& in_st,
                  const std::string& in_path, std::string* bytes);

// The bytes of an image open at a descriptor, for probe_image(): each read
// seeks to its offset and reads on, so the descriptor's offset is left
// wherever the last read ended.
class FileImageBytes : public ImageBytes {
 public:
  FileImageBytes(Disk& disk, int fd, const struct stat& st,
                 const std::string& path)
      : disk_(disk),
        fd_(fd),
        size_(static_cast<uint64_t>(st.st_size)),
        path_(path) {}
  uint64_t size() const override { return size_; }
  Status read(uint64_t offset, size_t n, std::string* out) override;

 private:
  Disk& disk_;
  int fd_;
  uint64_t size_;
  const std::string& path_;
};

}  // namespace annosift
