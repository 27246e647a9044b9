#pragma once

#include <cstdint>

namespace annosift {

// A number in (0, 1], numerator / 10^decimals, read from its decimal text
// so that it is held exactly (--dedupe's IOU). The default is 1.
struct OverlapLimit {
  uint64_t numerator = 1;  // at most 10^decimals
  int decimals = 0;        // 0 to 18

  bool operator==(const OverlapLimit&) const = default;
};

// Whether boxes `a` and `b` (xmin, ymin, xmax, ymax) overlap by an
// intersection over union of at least `least`, decided exactly on the
// values of the doubles, whatever their size. A box that is not finite or
// has no area overlaps nothing.
bool overlaps_at_least(const double a[4], const double b[4],
                       const OverlapLimit& least);

// The intersection over union of boxes `a` and `b`, in doubles: to tell,
// not to decide by. 0 where overlaps_at_least() finds no overlap.
double overlap_of(const double a[4], const double b[4]);

}  // namespace annosift
