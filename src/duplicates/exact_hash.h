#pragma once

// xxHash inlined from its header: no library to load at run time, and the
// state held by value.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "fs/disk.h"

namespace annosift {

// The identity of a file's bytes: XXH3's 128-bit hash. Two files with the
// same hash hold the same bytes, but for a chance of about 2^-64 among a
// billion files.
struct ExactHash {
  uint64_t high = 0;
  uint64_t low = 0;
  auto operator<=>(const ExactHash&) const = default;
};

// Hashes bytes handed to it in pieces: the hash of the pieces joined, the
// same however they are cut. Not safe for two threads at once.
class ExactHasher {
 public:
  ExactHasher();

  // Starts over, as if no bytes had been added.
  void reset();
  void add(std::string_view bytes);
  // The hash of everything added since the last reset(); adding may go on.
  ExactHash digest() const;

 private:
  XXH3_state_t state_;
};

// The hash of `bytes` at once.
ExactHash exact_hash(std::string_view bytes);

// Hashes the whole file open at `fd` from its start, reading it in pieces
// into *buffer (which keeps its storage from file to file). The
// descriptor's offset is left at the end. `path` names the file in
// messages; on failure *out is unchanged.
Status hash_file(Disk& disk, int fd, const std::string& path,
                 std::string* buffer, ExactHash* out);

// The hash as 32 lower-case hexadecimal digits, the high half first.
std::string exact_hash_text(const ExactHash& hash);

}  // namespace annosift
