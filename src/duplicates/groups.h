#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "duplicates/exact_hash.h"

namespace annosift {

// The groups of images, as each image's group: the position of the
// group's first image. An image alone is its own group.
using Groups = std::vector<uint32_t>;

// Groups images whose exact hashes are equal. At most 2^32 - 1 images.
Groups exact_groups(std::span<const ExactHash> hashes);

// Groups images whose perceptual hashes lie within `max_distance` bits of
// each other, and transitively: a chain of near pairs is one group. Exact
// (no near pair is missed, none is made up) at every distance; the time
// grows with the distance, steeply beyond about 12 (see groups.cc for the
// search). The search runs on `threads` threads (the caller's and
// threads - 1 more); the groups are the same on any number. At most
// 2^32 - 1 images.
Groups near_groups(std::span<const uint64_t> hashes, int max_distance,
                   int threads = 1);

}  // namespace annosift
