/*
 * Checks how exact and near copies are joined into groups, and which images a run drops when it
 * reaches them in order. Both parts run through tables of named cases, and a failure prints the
 * case's name. The keeper is driven by a helper that plays the run: it asks about an image only if
 * the run would keep it and reports each one that stays, because later answers depend on those
 * reports.
 */
#include "duplicates/keeping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace annosift {
namespace {

TEST(CopyGroupsTest, JoinsExactCopiesWithTheNearCopiesOfAnyOfThem) {
  const ExactHash a{1, 1}, b{2, 2}, c{3, 3}, d{4, 4};
  struct Case {
    std::string name;
    std::vector<ExactHash> exact;
    std::vector<uint64_t> perceptual;
    std::vector<bool> pictured;
    int distance;
    Groups groups;
  };
  // In the third case the exact groups are {0, 1, 2, 2}, so images 0, 1 and 2 are searched; 0x0
  // and 0x3 differ in 2 bits, image 2 joins group 1 and image 3 follows it. In the chain case 0x0
  // and 0x7 differ in 3 bits and meet only through 0x3.
  const Case cases[] = {
      {"exact copies alone",
       {a, b, a, c, b},
       {0, 0, 0, 0, 0},
       {true, true, true, true, true},
       -1,
       {0, 1, 0, 3, 1}},
      {"a copy of a near copy joins it",
       {a, b, a, c},
       {0x0, 0x1, 0x0, ~0ull},
       {true, true, true, true},
       2,
       {0, 0, 0, 3}},
      {"near copies meet through the exact copy of a later image",
       {c, a, b, b},
       {~0ull, 0x0, 0x3, 0x3},
       {true, true, true, true},
       2,
       {0, 1, 1, 1}},
      {"a chain of near pairs is one group",
       {a, b, c},
       {0x0, 0x7, 0x3},
       {true, true, true},
       2,
       {0, 0, 0}},
      {"an image without a picture joins only its exact copies",
       {d, a, d, b},
       {0x0, 0x0, 0x0, 0x0},
       {false, true, false, true},
       2,
       {0, 1, 0, 1}},
      {"near hashes are not looked at for exact copies alone",
       {a, b},
       {0x5, 0x5},
       {true, true},
       -1,
       {0, 1}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(copy_groups(k.exact, k.perceptual, k.pictured, k.distance),
              k.groups)
        << k.name;
  }
}

// The images the keeper drops of a run that reaches the images in order
// and would keep those of `would_keep`.
std::vector<uint32_t> dropped(const Groups& groups,
                              const std::vector<uint32_t>& preference,
                              const std::vector<bool>& would_keep) {
  CopyKeeper keeper(groups, preference);
  std::vector<uint32_t> dropped;
  for (uint32_t i = 0; i < groups.size(); i++) {
    // Neither asked about nor reported, so this image leaves its group unsettled and a later
    // member can still stay.
    if (!would_keep[i]) continue;
    if (keeper.drops(i)) {
      dropped.push_back(i);
    } else {
      keeper.kept(i);
    }
  }
  return dropped;
}

TEST(CopyKeeperTest, KeepsTheFirstImageByRankThatTheRunKeeps) {
  struct Case {
    std::string name;
    Groups groups;
    std::vector<uint32_t> preference;
    std::vector<bool> would_keep;
    std::vector<uint32_t> dropped;
  };
  // Preferences {1, 0, 1} rank the images 1, 0, 2. Image 0 is dropped even when image 1 is not
  // kept in the end, since image 1 was still to come when 0 was decided; image 2 then stays.
  const Case cases[] = {
      {"the first of each group stays",
       {0, 1, 0, 0, 1},
       {0, 0, 0, 0, 0},
       {true, true, true, true, true},
       {2, 3, 4}},
      {"an image not kept gives way to the next",
       {0, 0, 0},
       {0, 0, 0},
       {false, true, true},
       {2}},
      {"no image of a group kept: none dropped",
       {0, 0},
       {0, 0},
       {false, false},
       {}},
      {"the preferred image stays, the earlier one goes",
       {0, 0, 0},
       {1, 0, 1},
       {true, true, true},
       {0, 2}},
      {"a preferred image not kept gives way only to later ones",
       {0, 0, 0},
       {1, 0, 1},
       {true, false, true},
       {0}},
      {"images alone are never dropped",
       {0, 1, 2},
       {2, 1, 0},
       {true, true, true},
       {}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(dropped(k.groups, k.preference, k.would_keep), k.dropped)
        << k.name;
  }
}

TEST(CopyKeeperTest, SaysWhichImagesAreNeverDropped) {
  // The answer is fixed by the constructor, so no call to drops() or kept() has to come first.
  const CopyKeeper keeper({0, 1, 0, 0}, std::vector<uint32_t>{1, 0, 0, 1});
  // Image 1 is alone; image 2 ranks first in its group.
  const std::vector<bool> expected = {false, true, true, false};
  for (uint32_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(keeper.always_kept(i), expected[i]) << i;
  }
}

}  // namespace
}  // namespace annosift
