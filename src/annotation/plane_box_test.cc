/*
 * Checks by table how a box is fitted to an image and how its whole-pixel extent is judged. The
 * fitting cases compare both the verdict and the box left behind, and the extent cases both the
 * removal reason and the measured size.
 */
#include "annotation/plane_box.h"

#include <gtest/gtest.h>

namespace annosift {
namespace {

// Only a clipped case may have an after that differs from its box; for inside and outside the box
// must come back as it was.
struct FitCase {
  const char* name;
  PlaneBox box;
  bool clip;
  EdgeFit fit;
  PlaneBox after;
};

// An image of 100 by 50; the tolerance is 1e-4 pixels across, 5e-5 down.
TEST(FitToImage, Table) {
  // A left edge at -0.00005 is within the tolerance and one at -0.001 is not. Clipping 90 + 20 =
  // 110 to 100 leaves a width of 10, and a box starting at x = 100 only touches the image, so even
  // with clip it is outside.
  const FitCase cases[] = {
      {"inside", {10, 20, 30, 10}, false, EdgeFit::inside, {10, 20, 30, 10}},
      {"whole image", {0, 0, 100, 50}, false, EdgeFit::inside, {0, 0, 100, 50}},
      {"left edge within tolerance",
       {-0.00005, 0, 10, 10},
       false,
       EdgeFit::inside,
       {-0.00005, 0, 10, 10}},
      {"right edge within tolerance",
       {90, 0, 10.00005, 10},
       false,
       EdgeFit::inside,
       {90, 0, 10.00005, 10}},
      {"left edge beyond",
       {-0.001, 0, 10, 10},
       false,
       EdgeFit::outside,
       {-0.001, 0, 10, 10}},
      {"bottom beyond",
       {0, 45, 10, 6},
       false,
       EdgeFit::outside,
       {0, 45, 10, 6}},
      {"left edge clipped",
       {-5, 0, 10, 10},
       true,
       EdgeFit::clipped,
       {0, 0, 5, 10}},
      {"right and bottom clipped",
       {90, 40, 20, 20},
       true,
       EdgeFit::clipped,
       {90, 40, 10, 10}},
      {"edge within tolerance stays when another is clipped",
       {-0.00005, 40, 10, 20},
       true,
       EdgeFit::clipped,
       {-0.00005, 40, 10, 10}},
      {"wholly right of the image",
       {100, 0, 5, 5},
       true,
       EdgeFit::outside,
       {100, 0, 5, 5}},
      {"wholly above the image",
       {0, -10, 5, 10},
       true,
       EdgeFit::outside,
       {0, -10, 5, 10}},
  };
  for (const FitCase& c : cases) {
    // fit_to_image changes the box in place, so each case works on a copy.
    PlaneBox box = c.box;
    EXPECT_EQ(fit_to_image(&box, 100, 50, c.clip), c.fit) << c.name;
    EXPECT_EQ(box, c.after) << c.name;
  }
}

// The extent is expected for removed boxes too, since it is filled before the first rule can
// return.
struct ExtentCase {
  const char* name;
  PlaneBox box;
  uint64_t min_size;
  std::optional<RemovalReason> removed;
  WholeExtent extent;
};

TEST(JudgePlaneExtent, Table) {
  // Judging uses the truncated sizes: 3.5 counts as 3 and falls below 4, and 59.9 counts as 59,
  // which keeps 59 to 10 under the limit that 60 to 10 reaches.
  const ExtentCase cases[] = {
      {"one pixel", {0, 0, 1, 1}, 1, std::nullopt, {1, 1}},
      {"under a pixel wide",
       {0, 0, 0.999, 10},
       1,
       RemovalReason::invalid,
       {0, 10}},
      {"negative height", {0, 0, 10, -3}, 1, RemovalReason::invalid, {10, 0}},
      {"fractions truncated", {0.5, 0.5, 4.9, 2.1}, 1, std::nullopt, {4, 2}},
      {"below the least size",
       {0, 0, 3.5, 10},
       4,
       RemovalReason::too_small,
       {3, 10}},
      {"six times as wide",
       {0, 0, 60, 10},
       1,
       RemovalReason::extreme_aspect,
       {60, 10}},
      {"just under six times as high",
       {0, 0, 10, 59.9},
       1,
       std::nullopt,
       {10, 59}},
  };
  for (const ExtentCase& c : cases) {
    // Only min_size is set, so the six-times cases rest on the default shape switch and max_aspect
    // of RuleOptions.
    RuleOptions options;
    options.min_size = c.min_size;
    WholeExtent extent;
    EXPECT_EQ(judge_plane_extent(c.box, options, &extent), c.removed) << c.name;
    EXPECT_EQ(extent.width, c.extent.width) << c.name;
    EXPECT_EQ(extent.height, c.extent.height) << c.name;
  }
}

// A box of 600 by 1 is far beyond the ratio refused above but still one whole pixel high, so
// nothing except the shape rule could remove it.
TEST(JudgePlaneExtent, ShapeRuleOff) {
  RuleOptions options;
  options.shape = false;
  WholeExtent extent;
  EXPECT_EQ(judge_plane_extent({0, 0, 600, 1}, options, &extent), std::nullopt);
}

}  // namespace
}  // namespace annosift
