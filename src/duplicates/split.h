#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace annosift {

// What the split keeps whole: a group of duplicate images, or one image.
struct SplitUnit {
  uint32_t images = 1;
  // Each label the unit's images hold, once, with how many of its images
  // hold it.
  std::vector<std::pair<uint32_t, uint32_t>> labels;
};

// The splits asked for, in the order given, and the seed.
struct SplitShare {
  std::string name;
  double fraction = 0;
};
struct SplitPlan {
  std::vector<SplitShare> shares;
  uint64_t seed = 0;
};

// Parses "NAME=FRACTION,...[:seed=N]", e.g. "train=0.8,val=0.1,test=0.1":
// at least two splits, each name made of letters, digits, '_' and '-' and
// given once, each fraction a decimal number from 0 to 1, together 1 (to
// within 10^-6); the seed a decimal number below 2^64, 0 if not given. On
// failure returns false with *error saying what is wrong ("the fractions
// add up to 0.9, not 1") and *plan unchanged.
bool parse_split_plan(std::string_view text, SplitPlan* plan,
                      std::string* error);

// Deals the units out to splits in the proportions `fractions` (which add
// up to 1), each unit whole, and returns each unit's split (an index into
// `fractions`). Labels are spread in proportion too: the rarest label's
// units are dealt first, each to the split that most lacks that label
// (then the most images, then the first split), and so on to the most
// common label; units with no label go where images lack most. The units
// are taken in an order shuffled by `seed`, by arithmetic of this
// function's own, so a seed gives the same splits on every machine.
// Labels are numbers below `label_count`.
std::vector<uint32_t> assign_splits(std::span<const SplitUnit> units,
                                    uint32_t label_count,
                                    std::span<const double> fractions,
                                    uint64_t seed);

}  // namespace annosift
