#include "annotation/plane_box.h"

#include <cmath>

namespace annosift {
namespace {

// Whether the span [low, high] of an axis of length `side` reaches beyond
// it by more than the tolerance.
bool beyond(double low, double high, double side) {
  const double slack = kEdgeTolerance * side;
  return low < -slack || high > side + slack;
}

bool misses(double low, double high, double side) {
  return (low <= 0 && high <= 0) || (low >= side && high >= side);
}

// Moves the edges of one axis that lie beyond the tolerance onto the side.
void clip_axis(double* start, double* length, double side) {
  const double slack = kEdgeTolerance * side;
  double low = *start;
  double high = *start + *length;
  if (low < -slack) low = 0;
  if (high > side + slack) high = side;
  *start = low;
  *length = high - low;
}

double whole_pixels(double length) {
  return length > 0 ? std::trunc(length) : 0;
}

}  // namespace

EdgeFit fit_to_image(PlaneBox* box, double width, double height, bool clip) {
  const double x1 = box->x + box->width;
  const double y1 = box->y + box->height;
  if (!beyond(box->x, x1, width) && !beyond(box->y, y1, height)) {
    return EdgeFit::inside;
  }
  if (!clip || misses(box->x, x1, width) || misses(box->y, y1, height)) {
    return EdgeFit::outside;
  }
  clip_axis(&box->x, &box->width, width);
  clip_axis(&box->y, &box->height, height);
  return EdgeFit::clipped;
}

std::optional<RemovalReason> judge_plane_extent(const PlaneBox& box,
                                                const RuleOptions& options,
                                                WholeExtent* extent) {
  extent->width = whole_pixels(box.width);
  extent->height = whole_pixels(box.height);
  if (extent->width < 1 || extent->height < 1) return RemovalReason::invalid;
  // min_size <= 2^53 converts exactly.
  const double least = static_cast<double>(options.min_size);
  if (extent->width < least || extent->height < least) {
    return RemovalReason::too_small;
  }
  if (options.shape && is_extreme(*extent, options.max_aspect)) {
    return RemovalReason::extreme_aspect;
  }
  return std::nullopt;
}

}  // namespace annosift
