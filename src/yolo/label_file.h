#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annotation/plane_box.h"
#include "annotation/rules.h"
#include "base/removal.h"
#include "base/status.h"

namespace annosift {

// Why a line of a YOLO label file goes that no box rule judged.
enum class LabelFault {
  fields,        // neither 5 values nor more: a line of 1 to 4
  not_a_number,  // a value that is no decimal number
  not_finite,    // NaN or an infinity
  class_index,   // the class is no whole number naming one of the names
};

// How a fault is named in the report: "fields", "not_a_number",
// "not_finite", "class_index".
std::string_view label_fault_name(LabelFault fault);

// One line of a label file: the bytes from the start of the line up to and
// including its line feed (none on a last line that lacks it).
struct LabelLine {
  enum class Kind {
    blank,    // nothing but spaces and tabs: kept, no object
    box,      // "class cx cy w h": an object
    polygon,  // the class and more than four values: kept, counted, not
              // judged
  };

  uint64_t number = 0;  // from 1
  std::string_view text;
  Kind kind = Kind::blank;
  // A box: its class and its values as read, centre and size in fractions
  // of the image (once clipped, as the line will be written, to six
  // decimals); `box` holds the same as a PlaneBox (corner and size).
  uint64_t class_index = 0;
  double values[4] = {};
  PlaneBox box;

  // What judging it found: at most one of these is set.
  std::optional<LabelFault> fault;
  std::optional<RemovalReason> removed;
  bool clipped = false;  // `box` moved onto the image's edges
  // With a size known: the box's whole-pixel width and height, as judged.
  bool measured = false;
  WholeExtent extent;

  bool kept() const { return !fault && !removed; }
};

// Splits the text of a label file into its lines and reads each: blank, a
// box, or a polygon; a box line whose values do not read as a box gets its
// fault (the first, field by field). Values are separated by spaces and
// tabs; a carriage return before the line feed belongs to the line's end.
// The class must be a whole number below `class_count`.
//
// Fails (kBadContent naming `path`, "not text: ...") when the text holds a
// NUL byte or another control character than tab, line feed, carriage
// return, vertical tab and form feed: such a file is no label file, and
// its lines are not judged.
Status read_label_lines(std::string_view text, uint64_t class_count,
                        const std::string& path, std::vector<LabelLine>* lines);

// Judges the box lines that read without a fault, in order, with the box
// rules of `options`, for an image of `size` pixels: a box beyond the
// image's edges goes as outside (options.clip moves it onto them instead,
// and a box wholly outside goes), then, when the size is known, its
// whole-pixel extents at that size go through judge_plane_extent(); a box
// of the same class and values as an earlier kept line goes as a
// duplicate (a clipped box compared as it will be written). Without a
// known size the extents are not judged.
void judge_label_lines(std::vector<LabelLine>* lines, ImageSize size,
                       const RuleOptions& options);

// The text of the cleaned label file: the lines kept as they were, byte for
// byte, except a clipped box, written "class cx cy w h" with six decimals
// and the line's own ending; the lines that go are left out.
std::string cleaned_label_text(const std::vector<LabelLine>& lines);

}  // namespace annosift
