#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "duplicates/groups.h"

namespace annosift {

// The groups that copies make when a run looks for `distance` near
// copies, or exact ones alone (distance < 0): images whose exact hashes
// are equal, joined (as near_groups() joins) with those whose perceptual
// hashes lie within `distance` bits, where `pictured` says an image has
// one. Each exact group is searched once, by its first pictured image.
// As groups.h gives them: each image's group is its first image.
Groups copy_groups(std::span<const ExactHash> exact,
                   std::span<const uint64_t> perceptual,
                   const std::vector<bool>& pictured, int distance,
                   int threads = 1);

// Which image of each group of copies a run keeps, decided image by image
// in the images' order as the run reaches them. The images of a group
// are ranked by `preference` (lower first; equal ones in the images'
// order): an image that the run would keep is dropped when one ranked
// before it was kept, or is still to come. So with equal preferences the
// image kept is the first that the run would keep at all; an image the run
// does not keep for a reason of its own gives way to the next.
class CopyKeeper {
 public:
  // `groups` as groups.h gives them; one preference per image.
  CopyKeeper(const Groups& groups, std::span<const uint32_t> preference);

  // Whether image i is never dropped: alone in its group, or its group's
  // first by rank.
  bool always_kept(uint32_t i) const { return always_kept_[i]; }
  // Whether image i, which the run would keep, is dropped instead; to be
  // asked in the images' order, each image once, and told to kept() when
  // it is kept.
  bool drops(uint32_t i) const;
  void kept(uint32_t i) { settled_[groups_[i]] = true; }

 private:
  Groups groups_;
  std::vector<bool> always_kept_;
  // Every image ranked before it comes before it.
  std::vector<bool> may_keep_;
  std::vector<bool> settled_;  // by group: an image of it was kept
};

}  // namespace annosift
