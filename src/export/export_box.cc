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

// `value` as a message shows a bound: its shortest decimal, or its name.
std::string bound_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text;
  append_shortest_decimal(value, &text);
  return text;
}

// Whether the box of `o` lies in an image of `width` by `height`; NaN lies
// nowhere.
bool inside_image(const ExportObject& o, double width, double height) {
  return o.xmin >= 1 && o.ymin >= 1 && o.xmax <= width && o.ymax <= height;
}

}  // namespace

PixelBox pixel_box(const ExportObject& object) {
  return PixelBox{object.xmin - 1, object.ymin - 1,
                  object.xmax - object.xmin + 1, object.ymax - object.ymin + 1};
}

Status check_export_entry(const ExportEntry& entry) {
  if (entry.objects.empty()) return Status();
  const std::string size =
      std::to_string(entry.width) + " by " + std::to_string(entry.height);
  if (entry.width == 0 || entry.height == 0) {
    return Status::BadContent(entry.annotation_path,
                              "no usable size for the export: width " +
                                  std::to_string(entry.width) + ", height " +
                                  std::to_string(entry.height));
  }
  for (size_t k = 0; k < entry.objects.size(); ++k) {
    const ExportObject& o = entry.objects[k];
    if (inside_image(o, static_cast<double>(entry.width),
                     static_cast<double>(entry.height))) {
      continue;
    }
    return Status::BadContent(
        entry.annotation_path,
        "kept object " + std::to_string(k + 1) + ": box xmin " +
            bound_text(o.xmin) + " ymin " + bound_text(o.ymin) + " xmax " +
            bound_text(o.xmax) + " ymax " + bound_text(o.ymax) +
            " lies outside the image of " + size +
            " (--clip moves it inside; --check-images takes the image's own "
            "size)");
  }
  return Status();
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

void append_yolo_box_line(uint64_t class_index, const double (&values)[4],
                          std::string* out) {
  out->append(std::to_string(class_index));
  for (const double value : values) {
    out->push_back(' ');
    append_six_decimals(value, out);
  }
}

void append_coco_bbox(double x, double y, double width, double height,
                      std::string* out) {
  out->push_back('[');
  append_shortest_decimal(x, out);
  out->append(", ");
  append_shortest_decimal(y, out);
  out->append(", ");
  append_shortest_decimal(width, out);
  out->append(", ");
  append_shortest_decimal(height, out);
  out->push_back(']');
}

}  // namespace annosift
