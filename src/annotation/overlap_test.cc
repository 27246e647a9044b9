#include "annotation/overlap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace annosift {
namespace {

// A box 100 wide and one `n` wide inside it, both 1 high: an intersection
// over union of exactly n / 100. At every threshold of two decimals the
// box at the threshold is a duplicate, and the one just below is not.
TEST(OverlapsAtLeast, AtTheThresholdForEveryHundredth) {
  const double wide[4] = {0, 0, 100, 1};
  for (uint64_t n = 1; n <= 100; ++n) {
    const OverlapLimit limit{n, 2};
    const double at[4] = {0, 0, static_cast<double>(n), 1};
    const double below[4] = {0, 0, std::nextafter(static_cast<double>(n), 0),
                             1};
    EXPECT_TRUE(overlaps_at_least(wide, at, limit)) << n;
    EXPECT_TRUE(overlaps_at_least(at, wide, limit)) << n;
    EXPECT_FALSE(overlaps_at_least(wide, below, limit)) << n;
    if (n < 100) {
      // Just above the threshold: n/100 + 10^-18.
      const OverlapLimit above{n * 10000000000000000u + 1, 18};
      EXPECT_FALSE(overlaps_at_least(wide, at, above)) << n;
    }
  }
}

// Tenths written as they are, shifted and scaled by values no double holds
// exactly: 0.1 to 1 of a box at 0.1.
TEST(OverlapsAtLeast, TenthsAtAnOffsetAndScale) {
  for (uint64_t k = 1; k <= 10; ++k) {
    // A: [0.5, 0.5 + 10], B: [0.5, 0.5 + k] in units of 1/8: exact doubles
    // whose IoU is k/10.
    const double a[4] = {0.5, 0.25, 0.5 + 10 * 0.125, 0.25 + 0.125};
    const double b[4] = {0.5, 0.25, 0.5 + k * 0.125, 0.25 + 0.125};
    EXPECT_TRUE(overlaps_at_least(a, b, {k, 1})) << k;
    if (k < 10) {
      EXPECT_FALSE(overlaps_at_least(a, b, {k * 10 + 1, 2})) << k;
    }
  }
}

TEST(OverlapsAtLeast, ExactlyAtAnyMagnitude) {
  // The same box overlaps itself by 1, also far from the origin and tiny.
  const double big[4] = {1e300, -1e300, 1.5e300, 1e-300};
  EXPECT_TRUE(overlaps_at_least(big, big, {1, 0}));
  const double tiny[4] = {1e-310, 1e-310, 3e-310, 3e-310};
  EXPECT_TRUE(overlaps_at_least(tiny, tiny, {1, 0}));
  // Half a box across zero: [-1, 1] against [0, 1] is 1/2.
  const double across[4] = {-1, 0, 1, 1};
  const double half[4] = {0, 0, 1, 1};
  EXPECT_TRUE(overlaps_at_least(across, half, {5, 1}));
  EXPECT_FALSE(overlaps_at_least(across, half, {500000000000000001u, 18}));
  // Beside each other, touching, not finite, or without area: nothing.
  const double beside[4] = {1, 0, 2, 1};
  EXPECT_FALSE(overlaps_at_least(half, beside, {1, 18}));
  const double inf[4] = {0, 0, INFINITY, 1};
  EXPECT_FALSE(overlaps_at_least(inf, half, {1, 18}));
  const double flat[4] = {0, 0, 1, 0};
  EXPECT_FALSE(overlaps_at_least(flat, half, {1, 18}));
  // Distinct boxes never reach 1.
  const double almost[4] = {0, 0, 1, std::nextafter(1.0, 2.0)};
  EXPECT_FALSE(overlaps_at_least(half, almost, {1, 0}));
  EXPECT_TRUE(overlaps_at_least(half, almost, {999999999999999u, 15}));
}

// The overlap told beside the decision: the same value where the decision
// holds, 0 wherever it finds no overlap.
TEST(OverlapOf, TellsTheIntersectionOverUnion) {
  const double unit[4] = {0, 0, 10, 10};
  const struct {
    double box[4];
    double overlap;
  } cases[] = {
      {{0, 0, 10, 10}, 1},          {{0, 0, 10, 5}, 0.5},
      {{5, 0, 15, 10}, 50.0 / 150}, {{-1, 0, 1, 10}, 10.0 / 110},
      {{10, 0, 20, 10}, 0},                              // touching
      {{20, 20, 30, 30}, 0},                             // apart
      {{10, 0, 0, 10}, 0},                               // turned inside out
      {{0, 0, INFINITY, 10}, 0},                         // not finite
      {{0, 0, NAN, 10}, 0},         {{0, 0, 10, 0}, 0},  // no area
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box[2]);
    EXPECT_DOUBLE_EQ(overlap_of(unit, c.box), c.overlap);
    EXPECT_DOUBLE_EQ(overlap_of(c.box, unit), c.overlap);
    EXPECT_EQ(overlaps_at_least(unit, c.box, {1, 18}), c.overlap > 0);
  }
}

}  // namespace
}  // namespace annosift
