#pragma once

#include <optional>

#include "annotation/classify.h"
#include "annotation/rules.h"
#include "base/removal.h"

namespace annosift {

// A box in the continuous image plane: [x, x + width] by [y, y + height],
// the origin at the top left corner of the image. YOLO gives boxes in
// fractions of the image, COCO in pixels; the rules below take either, with
// the image's size in the same unit.
struct PlaneBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const PlaneBox&) const = default;
};

// How far an edge may lie beyond the image and still count as on it, as a
// fraction of the image's width or height: what rounding to six decimals
// leaves.
inline constexpr double kEdgeTolerance = 1e-6;

enum class EdgeFit { inside, clipped, outside };

// Fits a box of finite values to an image of `width` by `height` (> 0).
// A box whose edges all lie within the image, or beyond it by at most
// kEdgeTolerance of its side, is inside and left as it is. Otherwise,
// without `clip` it is outside; with `clip` a box that covers no part of
// the image (both edges of an axis at or beyond the same side) is outside,
// and any other has each edge beyond the tolerance moved onto the side and
// is clipped.
EdgeFit fit_to_image(PlaneBox* box, double width, double height, bool clip);

// Judges a box of finite values in pixels by the rules that measure it, in
// the order of kRules: its whole-pixel width and height (`*extent`: the
// width and height truncated, 0 when negative) must be at least 1 (else
// invalid) and at least options.min_size (else too_small), and with
// options.shape it must not be of extreme shape (extreme_aspect). Returns
// the reason of the first rule that removes it, or none.
std::optional<RemovalReason> judge_plane_extent(const PlaneBox& box,
                                                const RuleOptions& options,
                                                WholeExtent* extent);

}  // namespace annosift
