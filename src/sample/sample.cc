/*
 * Reads side texts as whole pixel counts, with 0 for a text that does not qualify, and writes
 * whole numbers as plain digits.
 */
#include "sample/sample.h"

#include <charconv>
#include <cmath>

#include "sample/coordinate.h"

namespace annosift {
double whole_side(std::string_view text) {
  double value = 0;
  if (!parse_coordinate(text, &value)) return 0;
  // NaN fails the first comparison and positive infinity the second, so both give 0.
  return value >= 1 && value <= kLargestSide && std::trunc(value) == value
             ? value
             : 0;
}

ImageSize whole_size(std::string_view width, std::string_view height) {
  const double w = whole_side(width);
  const double h = whole_side(height);
  if (w == 0 || h == 0) return {};
  return {w, h};
}

std::string whole_text(double whole) {
  // The largest double has 309 digits before the point, so any finite value fits with its sign.
  char digits[320];
  const auto result = std::to_chars(digits, digits + sizeof digits, whole,
                                    std::chars_format::fixed, 0);
  return std::string(digits, result.ptr);
}

}  // namespace annosift
