/*
 * Reads YOLO label text into one record a line, judges the boxes among them and writes the cleaned
 * text back. read_label_lines sorts lines into blank, polygon and box, and marks a box line that
 * does not read with a fault. judge_label_lines then works on the boxes without a fault, in file
 * order, and records clipping or a reason for removal in the same records. cleaned_label_text
 * comes last and relies on those marks: unclipped lines are copied as they were, and only clipped
 * boxes are written anew.
 */
#include "yolo/label_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "export/export_box.h"
#include "sample/coordinate.h"

namespace annosift {
namespace {

// Holds the line feed and carriage return too, since a line's text includes its ending, which must
// not become part of the last field.
constexpr std::string_view kSeparators = " \t\r\n\v\f";

// The byte must come as unsigned char: as a negative char, the bytes of UTF-8 text from 0x80 up
// would compare below 0x20.
bool is_control(unsigned char c) {
  if (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
    return false;
  }
  return c < 0x20 || c == 0x7f;
}

Status check_text(std::string_view text, const std::string& path) {
  for (size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (is_control(c)) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02x", c);
      return Status::BadContent(path, "not text: control byte " +
                                          std::string(code) + " at byte " +
                                          std::to_string(k));
    }
  }
  return Status();
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = line.find_first_not_of(kSeparators);
  while (at != std::string_view::npos) {
    const size_t end = line.find_first_of(kSeparators, at);
    // On the last field of a text without an ending, end is npos; the length is then still huge,
    // and substr cuts it to what is left.
    fields.push_back(line.substr(at, end - at));
    at = end == std::string_view::npos
             ? end
             : line.find_first_not_of(kSeparators, end);
  }
  return fields;
}

// Reads the five fields of a box line into `*line`, or gives it the fault
// of the first field that does not read.
void read_box(const std::vector<std::string_view>& fields, uint64_t class_count,
              LabelLine* line) {
  // All five fields must read and be finite before the class index is judged, so a line with a bad
  // class and an unreadable width reports the width.
  double read[5];
  for (size_t k = 0; k < 5; ++k) {
    if (!parse_coordinate(fields[k], &read[k])) {
      line->fault = LabelFault::not_a_number;
      return;
    }
    if (!std::isfinite(read[k])) {
      line->fault = LabelFault::not_finite;
      return;
    }
  }
  // class_count below 2^53 converts exactly.
  if (read[0] < 0 || read[0] != std::trunc(read[0]) ||
      read[0] >= static_cast<double>(class_count)) {
    line->fault = LabelFault::class_index;
    return;
  }
  line->class_index = static_cast<uint64_t>(read[0]);
  std::copy(read + 1, read + 5, line->values);
  const double* v = line->values;
  // The line gives the centre and the box wants the corner: 0.5 0.5 0.2 0.4 becomes x 0.4, y 0.3
  // with the same width and height.
  line->box = {v[0] - v[2] / 2, v[1] - v[3] / 2, v[2], v[3]};
}

// Compares numbers, not text, so 0.5 and 0.50 are the same, but without any tolerance.
bool same_box(const LabelLine& a, const LabelLine& b) {
  return a.class_index == b.class_index &&
         std::equal(a.values, a.values + 4, b.values);
}

// A clipped box's values become those its line will be written with, so
// that the duplicate rule compares what the file will hold.
void take_written_values(LabelLine* line) {
  const PlaneBox& b = line->box;
  const double values[4] = {b.x + b.width / 2, b.y + b.height / 2, b.width,
                            b.height};
  for (int k = 0; k < 4; ++k) {
    std::string text;
    append_six_decimals(values[k], &text);
    std::from_chars(text.data(), text.data() + text.size(), line->values[k]);
  }
}

void judge_box(LabelLine* line, ImageSize size, const RuleOptions& options) {
  // Coordinates are fractions of the image, hence an image of 1 by 1.
  switch (fit_to_image(&line->box, 1, 1, options.clip)) {
    case EdgeFit::outside:
      line->removed = RemovalReason::outside;
      return;
    case EdgeFit::clipped:
      line->clipped = true;
      take_written_values(line);
      break;
    case EdgeFit::inside:
      break;
  }
  // Without a size there are no pixels to measure; the box keeps its clipping and still takes part
  // in the duplicate check.
  if (!size.known()) return;
  const PlaneBox& b = line->box;
  const PlaneBox pixels = {b.x * size.width, b.y * size.height,
                           b.width * size.width, b.height * size.height};
  line->measured = true;
  line->removed = judge_plane_extent(pixels, options, &line->extent);
  // A removed line does not also count as clipped; the duplicate rule keeps to this as well.
  if (line->removed) line->clipped = false;
}

// Gives "\r\n", "\n" or, for a last line without a feed, nothing. A lone carriage return is not an
// ending.
std::string_view line_ending(std::string_view text) {
  size_t cut = text.size();
  if (cut > 0 && text[cut - 1] == '\n') {
    --cut;
    if (cut > 0 && text[cut - 1] == '\r') --cut;
  }
  return text.substr(cut);
}

}  // namespace

std::string_view label_fault_name(LabelFault fault) {
  switch (fault) {
    case LabelFault::fields:
      return "fields";
    case LabelFault::not_a_number:
      return "not_a_number";
    case LabelFault::not_finite:
      return "not_finite";
    case LabelFault::class_index:
      return "class_index";
  }
  return "";
}

Status read_label_lines(std::string_view text, uint64_t class_count,
                        const std::string& path,
                        std::vector<LabelLine>* lines) {
  // Cleared before the check, so a failed read leaves no lines of an earlier file.
  lines->clear();
  if (Status s = check_text(text, path); !s.ok()) return s;
  uint64_t number = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t feed = text.find('\n', at);
    // The feed belongs to the line it ends, so a text ending in one gives no extra empty line.
    const size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    LabelLine& line = lines->emplace_back();
    line.number = ++number;
    line.text = text.substr(at, end - at);
    const auto fields = split_fields(line.text);
    if (fields.empty()) {
      line.kind = LabelLine::Kind::blank;
    } else if (fields.size() > 5) {
      line.kind = LabelLine::Kind::polygon;
    } else {
      line.kind = LabelLine::Kind::box;
      if (fields.size() < 5) {
        line.fault = LabelFault::fields;
      } else {
        read_box(fields, class_count, &line);
      }
    }
    at = end;
  }
  return Status();
}

void judge_label_lines(std::vector<LabelLine>* lines, ImageSize size,
                       const RuleOptions& options) {
  // Points into *lines, which must not grow or shrink during the loop.
  std::vector<const LabelLine*> kept;
  for (LabelLine& line : *lines) {
    if (line.kind != LabelLine::Kind::box || line.fault) continue;
    // Comes before the duplicate check because clipping changes the values compared. Of several
    // equal boxes the first one kept stays, and the later ones go.
    judge_box(&line, size, options);
    if (line.removed) continue;
    for (const LabelLine* earlier : kept) {
      if (same_box(*earlier, line)) {
        line.removed = RemovalReason::duplicate;
        line.clipped = false;
        break;
      }
    }
    if (!line.removed) kept.push_back(&line);
  }
}

std::string cleaned_label_text(const std::vector<LabelLine>& lines) {
  std::string out;
  for (const LabelLine& line : lines) {
    if (!line.kept()) continue;
    if (!line.clipped) {
      out.append(line.text);
      continue;
    }
    append_yolo_box_line(line.class_index, line.values, &out);
    // The line's own ending is put back, so a file with carriage returns keeps them on rewritten
    // lines.
    out.append(line_ending(line.text));
  }
  return out;
}

}  // namespace annosift
