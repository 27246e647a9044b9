#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/removal.h"
#include "base/status.h"

namespace annosift {

// The size of an image in pixels: whole numbers from 1 to 2^53, or 0 by 0
// when it is not known.
struct ImageSize {
  double width = 0;
  double height = 0;

  bool known() const { return width > 0 && height > 0; }
};

// The largest width or height a sample may declare: 2^53, up to which
// every whole number is a double.
inline constexpr double kLargestSide = 9007199254740992.0;

// The value of `text` when it reads (parse_coordinate()) as a whole number
// from 1 to kLargestSide; otherwise 0.
double whole_side(std::string_view text);

// The size `width` and `height` give, when both are whole_side(); otherwise
// 0 by 0. Every reader and writer takes a declared size by this one rule.
ImageSize whole_size(std::string_view width, std::string_view height);

// The order of a box's four bounds.
enum Bound { kXmin, kYmin, kXmax, kYmax };

// A box in the engine's one convention: its bounds in pixels, xmin, ymin,
// xmax, ymax, as VOC writes them (1-based indices of the first and last
// pixel covered, possibly fractional); the rules take xmax - xmin as its
// width. A reader of another convention converts into this one, its writer
// back.
using Box = std::array<double, 4>;

// One object of a sample.
struct SampleObject {
  uint64_t position = 0;  // from 1, among the sample's objects as read
  std::optional<std::string> label;  // none where the object has no name
  Box box{};
  // The bounds as the file writes them, for the report and the messages.
  std::array<std::string, 4> box_texts;
  // VOC's flags as written, where the object has them; the exports read
  // them as whole numbers.
  std::optional<std::string> difficult;
  std::optional<std::string> truncated;
  // Where the reader found no box at its place (a line that does not read
  // as one): the reason the rules remove it for, before any rule.
  std::optional<RemovalReason> fault;
};

// The size a sample declares.
struct SampleSize {
  // The texts as written; none where the element is missing.
  std::optional<std::string> width;
  std::optional<std::string> height;
  ImageSize size;  // whole_size() of the texts
};

// What the image check found of a sample's image.
struct ImageFindings {
  std::string_view format;  // format_name() of the content
  uint64_t width = 0;       // as stored
  uint64_t height = 0;
  int orientation = 0;  // 1..8, or 0 when the format has none
  bool size_mismatch = false;
  // The declared texts, as written; none where the element is missing.
  std::optional<std::string> declared_width{};
  std::optional<std::string> declared_height{};
  bool size_fixed = false;  // --fix-size rewrote them
};

// One sample as the engine judges it, whatever format it was read from:
// the rules read it and say what they did in an EditList (sample/edits.h);
// the followers and the exports take it cleaned (apply_edits()).
struct Sample {
  std::string stem;
  std::string path;   // the file it was read from, naming it in messages
  std::string image;  // the paired image's file name; "" when none
  // Under --check-images, what the check found; none otherwise.
  std::optional<ImageFindings> findings;
  SampleSize declared;
  // The size of the image the boxes are drawn on, where known: the image's
  // own under --check-images (its shown size where the sample declares
  // that), the declared one otherwise.
  ImageSize frame;
  std::vector<SampleObject> objects;  // in the file's order
  // Records kept as read that are no objects and are not judged (YOLO's
  // polygon lines).
  uint64_t unjudged = 0;
  // The file holds nothing to judge and is kept as it is, its image beside
  // it (YOLO's empty label file: a background image).
  bool background = false;
  // Whether the format's boxes lie within their image by definition
  // (YOLO's fractions of it, COCO's pixels of it): a box past an edge is
  // then a fault of the file, removed as outside unless --clip moves it
  // onto the edge. VOC's boxes are taken as written.
  bool edges_bind = false;
  // Why the object after the last one read could not be read, where one
  // could not: the rules judge those before it and then fail with this.
  Status unreadable;
};

// `whole`, a whole number, written as one: "0", "650".
std::string whole_text(double whole);

}  // namespace annosift
