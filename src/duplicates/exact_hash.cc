#include "duplicates/exact_hash.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fs/file_ops.h"

namespace annosift {

ExactHasher::ExactHasher() {
  XXH3_INITSTATE(&state_);
  reset();
}

void ExactHasher::reset() { XXH3_128bits_reset(&state_); }

void ExactHasher::add(std::string_view bytes) {
  XXH3_128bits_update(&state_, bytes.data(), bytes.size());
}

ExactHash ExactHasher::digest() const {
  XXH128_hash_t h = XXH3_128bits_digest(&state_);
  return ExactHash{h.high64, h.low64};
}

ExactHash exact_hash(std::string_view bytes) {
  XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return ExactHash{h.high64, h.low64};
}

// A piece large enough that a photo of a few hundred kilobytes takes one
// or two reads, small enough to stay in the cache while it is hashed.
constexpr size_t kHashPiece = size_t{256} << 10;

Status hash_file(Disk& disk, int fd, const std::string& path,
                 std::string* buffer, ExactHash* out) {
  if (disk.Lseek(fd, 0, SEEK_SET) < 0) return Status::IoError(path, errno);
  buffer->resize(kHashPiece);
  ExactHasher hasher;
  for (;;) {
    size_t got = 0;
    Status s = read_fully(disk, fd, path, buffer->data(), buffer->size(), &got);
    if (!s.ok()) return s;
    hasher.add(std::string_view(buffer->data(), got));
    if (got < buffer->size()) break;
  }
  *out = hasher.digest();
  return Status();
}

std::string exact_hash_text(const ExactHash& hash) {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx",
                static_cast<unsigned long long>(hash.high),
                static_cast<unsigned long long>(hash.low));
  return text;
}

}  // namespace annosift
