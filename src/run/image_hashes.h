#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "dataset/dataset.h"
#include "duplicates/exact_hash.h"
#include "duplicates/keeping.h"
#include "fs/disk.h"
#include "fs/name_list.h"
#include "image_sets/image_sets.h"

namespace annosift {

// What to look for: exact copies (the same bytes), or also near copies
// (the same picture) whose perceptual hashes lie within `distance` bits.
struct DuplicateSearch {
  enum class Kind { kExact, kNear } kind = Kind::kExact;
  int distance = 8;
};

// The hashes of one image.
struct ImageHashes {
  bool hashed = false;  // the image was read and hashed
  ExactHash exact;
  bool pictured = false;  // the perceptual hash was taken (near copies)
  uint64_t perceptual = 0;
};

// Hashes `bytes`, an image, as `search` asks into *hashes: the exact hash,
// and for near copies the perceptual hash where its picture can be
// decoded, or `perceptual` where that was made already (from the decode
// check's rows).
void hash_image_bytes(std::string_view bytes, DuplicateSearch search,
                      const uint64_t* perceptual, ImageHashes* hashes);

// Reads the image at `path` into *bytes (kept by the caller from image to
// image) and hashes it as `search` asks into *hashes: the exact hash, and
// for near copies the perceptual hash where its picture can be decoded.
// Fails, with *hashes unhashed, when the image cannot be read.
Status hash_image_file(Disk& disk, const std::string& path,
                       DuplicateSearch search, std::string* bytes,
                       ImageHashes* hashes);

// The images of a run hashed before its entries (--dedupe-images), so that
// which copy is kept is known before any is placed.
struct ImagesAhead {
  // Per entry, in the listing's order; an entry without an image, or whose
  // image cannot be read, is left unhashed (it meets that in its turn).
  std::vector<ImageHashes> hashes;
  // Per entry, its rank for being kept among its copies: the position in
  // leak_order() of the first split it is in (train first), or the number
  // of splits for none; all 0 without splits.
  std::vector<uint32_t> preference;
};

// Reads the entries of `names` (the stems `reader` gives them, the images
// it pairs in `jpg_in_dir`), hashes their images on `threads` threads
// into *ahead (a few thousand entries at a time), and rewinds `names` for
// the run. `splits`, when given, rank the entries. Fails when `names`
// cannot be read (naming the listed directory), memory runs out, or
// `cancelled` is set before the hashing is done (Status::Cancelled()).
Status hash_images_ahead(Disk& disk, const DatasetReader& reader,
                         const std::string& jpg_in_dir, NameList* names,
                         DuplicateSearch search, int threads,
                         const SplitMembership* splits,
                         const std::atomic<bool>* cancelled,
                         ImagesAhead* ahead);

// Which entries' images are copies to drop (CopyKeeper), from `ahead`: the
// groups of copies (copy_groups(), on `threads` threads) among the images
// hashed, each other entry alone; ranked by ahead.preference.
CopyKeeper keeper_of(const ImagesAhead& ahead, DuplicateSearch search,
                     int threads);

}  // namespace annosift
