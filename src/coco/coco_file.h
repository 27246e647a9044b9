#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annotation/plane_box.h"
#include "annotation/rules.h"
#include "base/removal.h"
#include "base/status.h"
#include "export/export_stream.h"

namespace annosift {

// Hands the next bytes of a file, from its first on, into `buffer` (at most
// `capacity` of them), setting `*got` to their number, 0 at its end.
using ByteSource =
    std::function<Status(char* buffer, size_t capacity, size_t* got)>;

// The bytes [begin, end) of a value in the file.
struct ByteSpan {
  uint64_t begin = 0;
  uint64_t end = 0;
};

// Why a record of a COCO file goes that no box rule judged.
enum class CocoFault {
  malformed,         // a key it needs is missing or of the wrong type
  duplicate_id,      // an earlier record of its kind has its id
  unknown_image,     // an annotation's image_id names no image
  unknown_category,  // an annotation's category_id names no category
  bbox,              // its bbox is not four finite numbers
  negative_size,     // its bbox has a negative width or height
};

// How a fault is named in the report: "malformed", "duplicate_id", ...
std::string_view coco_fault_name(CocoFault fault);

struct CocoImage {
  ByteSpan span;  // the record, from '{' to '}'
  int64_t id = 0;
  std::string file_name;
  // width and height: the numbers as written, where the record has them.
  std::optional<ByteSpan> width_span;
  std::optional<ByteSpan> height_span;
  std::optional<std::string> width_text;  // the numbers as written
  std::optional<std::string> height_text;
  ImageSize size;  // both whole numbers >= 1, else 0 by 0
  std::optional<CocoFault> fault;
  const char* fault_detail = "";  // which key, for malformed
  bool removed = false;           // set by the caller: the image goes with its
                                  // annotations
  std::optional<ImageSize> new_size;  // set by the caller: written instead
};

struct CocoAnnotation {
  ByteSpan span;  // the record, from '{' to '}'
  int64_t id = 0;
  int64_t image_id = 0;
  int64_t category_id = 0;
  bool names_image = false;  // it has an integer image_id
  uint32_t image = 0;        // its image's index, when it names one
  std::optional<ByteSpan> category_span;  // the category_id as written
  std::optional<ByteSpan> bbox_span;
  PlaneBox box;  // as read
  std::optional<CocoFault> fault;
  const char* fault_detail = "";  // which key, for malformed
  // Set by the judge, or by the caller: why it goes, the box written
  // instead (clipped), the category_id written instead (renamed).
  std::optional<RemovalReason> removed;
  std::optional<PlaneBox> new_box;
  std::optional<int64_t> new_category_id;
  bool measured = false;  // `extent` holds its whole-pixel extents
  WholeExtent extent;

  bool kept() const { return !fault && !removed; }
};

struct CocoCategory {
  int64_t id = 0;
  std::string name;
};

// What annosift reads of an instances file: the records of "images",
// "annotations" and "categories" in file order, and where the two arrays
// of records stand. Every other byte is left in the file, to be copied.
struct CocoFile {
  std::vector<CocoImage> images;
  std::vector<CocoAnnotation> annotations;
  std::vector<CocoCategory> categories;
  // Each image's annotations (indices into `annotations`, in file order),
  // those with a fault among them but for the ones that name no image:
  // those of image k are by_image[image_starts[k]] to
  // by_image[image_starts[k + 1]] (exclusive).
  std::vector<uint32_t> by_image;
  std::vector<uint32_t> image_starts;
};

// Reads the instances file `path` from `source` in one pass with
// RapidJSON's SAX reader, keeping per record only what the rules and the
// writer need (about 160 bytes per annotation), and gives each record its
// fault: an image or annotation without an integer id, an image without a
// file_name string, an annotation without an integer image_id or
// category_id (malformed; an integer is written without a fraction or an
// exponent and fits in 64 bits); a second image or annotation with an
// earlier one's id (duplicate_id; it goes, and image_id names the first
// image; of categories with the same id, the first names it); an
// annotation whose image_id or category_id names nothing (an annotation
// that is malformed otherwise still belongs to the image it names); a bbox
// that is
// not an array of four finite numbers (NaN and Infinity are read, as
// Python writes them); a negative width or height. An image's width and
// height give its size when both are whole numbers >= 1.
//
// Fails (kBadContent naming `path`, with the byte offset) when the text is
// not JSON, its top is not an object, or a key of the three stands twice
// or is not an array of objects; fails with the failure of `source`.
Status read_coco_file(const ByteSource& source, const std::string& path,
                      CocoFile* file);

// Judges the annotations of every image that read without a fault with
// the box rules of `options`, in file order: with the image's size known
// (its new_size if set, else its size), a box beyond its edges goes as
// outside, or is clipped with options.clip; its whole-pixel extents go
// through judge_plane_extent(); a box with the same category_id and bbox
// as an earlier kept one of the same image goes as a duplicate.
void judge_coco_file(CocoFile* file, const RuleOptions& options);

// Copies the file from `source` (read again from its first byte) to
// `sink`, byte for byte, except: the annotations with a fault or removed
// go, with one of the separators around them; so do the images with a
// fault or removed, and, unless `keep_empty`, those left with no kept
// annotation, and every annotation of a removed image; an annotation's
// new_box is written as its bbox ([x, y, width, height], the shortest
// decimals that read back the same; its area stays), its new_category_id
// as its category_id; an image's new_size replaces its width and height,
// or is added at the end of the record. Every other key
// and value, and the spacing, stays as it was. Fails with the failure of
// `source` or `sink`, or (kBadContent) when the source ends early.
Status write_cleaned_coco(const CocoFile& file, bool keep_empty,
                          const ByteSource& source, const std::string& path,
                          ExportSink& sink);

}  // namespace annosift
