#pragma once

#include <cstdint>
#include <string>

namespace annosift {

// The whole-pixel extents of a box: whole numbers >= 0, held exactly.
struct WholeExtent {
  double width = 0;
  double height = 0;
};

// Measures one box given by its bounds. The bounds are normalised in
// sequence (xmin = min(xmin, xmax), ymin = min(ymin, ymax), then xmax =
// max(xmin, xmax) and ymax = max(ymin, ymax) with the lowered minimums; NaN
// propagates), so a reversed box collapses to an extent of 0. The extents
// are the differences truncated toward zero, exact for every finite
// difference, and go to `*extent`.
//
// Returns false, with a description of the failure in `*error` that gives
// the four bounds (e.g. "box extent is not finite (xmin=0 ymin=0 xmax=inf
// ymax=10)"), when an extent is infinite or NaN; both extents are converted
// before any test, and `*extent` is then left unchanged.
bool measure_box(double xmin, double ymin, double xmax, double ymax,
                 WholeExtent* extent, std::string* error);

// A ratio of sides, numerator / 10^decimals, read from its decimal text so
// that it is held exactly. The default is 6.
struct AspectLimit {
  uint64_t numerator = 6;  // below 10^18
  int decimals = 0;        // 0 to 18

  bool operator==(const AspectLimit&) const = default;
};

// Whether a box of whole-pixel extents both >= 1 is at least `limit` times
// as wide as high, or as high as wide, decided exactly for extents of any
// size. With the default limit, the same as width / height > 5 or height /
// width > 5 in integer division.
bool is_extreme(const WholeExtent& extent, const AspectLimit& limit);

}  // namespace annosift
