#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "duplicates/groups.h"

namespace annosift {

// The split lists an image is in: indices into the run's splits, rising.
using ImageSplits = std::vector<uint16_t>;

// One kind of leak: images of the splits `from` whose copies lie in the
// split `into` (indices into the splits).
struct LeakKind {
  uint16_t into = 0;
  std::vector<uint16_t> from;  // rising
  uint64_t images = 0;
};

// What leaks across splits in `groups` (as groups.h makes them), given each
// image's splits. Two splits can leak into each other only if they share no
// image at all (so VOC's trainval, which holds train and val, leaks into
// neither; train and val can leak). In a group that holds images of two
// such splits, the images leak into the group's first split by `order` (a
// ranking of the splits, e.g. train first): each image not in that split
// but in one that shares no image with it. Returns one kind per split
// leaked into, in the order of `order`, each with how many images leak
// into it and from which splits; *leaking, when given, is set per image:
// true for each image that leaks.
std::vector<LeakKind> find_leaks(const Groups& groups,
                                 const std::vector<ImageSplits>& splits,
                                 const std::vector<uint16_t>& order,
                                 size_t split_count,
                                 std::vector<bool>* leaking = nullptr);

// The line that tells a kind of leak, without the program's prefix: "8
// images of val and test have a copy in train", "1 image of val has a copy
// in train".
std::string leak_note(const LeakKind& kind,
                      const std::vector<std::string>& split_names);

// The order in which images leak into splits: a split named "train" first,
// then the others as listed.
std::vector<uint16_t> leak_order(const std::vector<std::string>& split_names);

}  // namespace annosift
