#pragma once

#include <string>

namespace annosift {

enum class BoxVerdict { keep, invalid, extreme_aspect };

// The whole-pixel extents of a box: whole numbers >= 0, held exactly.
struct WholeExtent {
  double width = 0;
  double height = 0;
};

// Judges one box given by its bounds as read. The bounds are normalised in
// sequence (xmin = min(xmin, xmax), ymin = min(ymin, ymax), then xmax =
// max(xmin, xmax) and ymax = max(ymin, ymax) with the lowered minimums; NaN
// propagates), so a reversed box collapses to an extent of 0. The extents
// iw and ih are the differences truncated toward zero, exact for every
// finite difference. The verdict is `invalid` when iw or ih is 0, else
// `extreme_aspect` when iw / ih > 5 or ih / iw > 5 in integer division,
// else `keep`. When `extent` is given, it receives iw and ih.
//
// Returns false, with a description of the failure in `*error` that gives
// the four bounds as read (e.g. "box extent is not finite (xmin=0 ymin=0
// xmax=inf ymax=10)"), when an extent is infinite or NaN; both extents are
// converted before any test, and `*verdict` and `*extent` are then left
// unchanged.
bool classify_box(double xmin, double ymin, double xmax, double ymax,
                  BoxVerdict* verdict, std::string* error,
                  WholeExtent* extent = nullptr);

}  // namespace annosift
