#include "export/export_box.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace annosift {
namespace {

// Wide enough for the fixed form of any finite double: 309 digits before
// the point, and 1074 after it for the smallest subnormal.
constexpr size_t kFixedDigits = 1100;
constexpr double kTwo53 = 9007199254740992.0;

}  // namespace

PixelBox pixel_box(const ExportObject& object) {
  return PixelBox{object.xmin - 1, object.ymin - 1,
                  object.xmax - object.xmin + 1, object.ymax - object.ymin + 1};
}

void append_shortest_decimal(double value, std::string* out) {
  char digits[kFixedDigits];
  // Whole bounds, as VOC's mostly are, go through the integer conversion,
  // about five times faster than that of doubles and with the same digits.
  if (std::trunc(value) == value && std::fabs(value) < kTwo53) {
    const auto whole = std::to_chars(digits, digits + sizeof digits,
                                     static_cast<int64_t>(value));
    out->append(digits, whole.ptr);
    return;
  }
  const auto result = std::to_chars(digits, digits + sizeof digits, value,
                                    std::chars_format::fixed);
  out->append(digits, result.ptr);
}

void append_six_decimals(double value, std::string* out) {
  char digits[kFixedDigits];
  const auto result = std::to_chars(digits, digits + sizeof digits, value,
                                    std::chars_format::fixed, 6);
  std::string_view text(digits, result.ptr - digits);
  if (text == "-0.000000") text.remove_prefix(1);
  out->append(text);
}

}  // namespace annosift
