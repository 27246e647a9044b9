#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "xml/xml_tree.h"

namespace annosift {

// One object of a cleaned annotation as the exports see it: its label (the
// text of its name element, byte for byte), its bounds as read (VOC's
// 1-based pixel indices, possibly fractional) and the VOC flags it has.
struct ExportObject {
  std::string label;
  double xmin = 0;
  double ymin = 0;
  double xmax = 0;
  double ymax = 0;
  std::optional<int> difficult;
  std::optional<int> truncated;
};

// One kept entry: the image as it is named in OUT_ROOT/JPEGImages, the
// stem its label file is named after, the image size in pixels and the
// objects the cleaned annotation keeps, in document order.
struct ExportEntry {
  std::string annotation_path;  // names the entry in messages
  std::string file_name;
  std::string stem;
  uint64_t width = 0;
  uint64_t height = 0;
  std::vector<ExportObject> objects;
};

// Reads into `*objects` every object (a direct child of the root with tag
// "object") of the cleaned annotation `tree`, read from `path`. The
// cleaning has already read the four bounds of each; the flags are the
// texts of the object's "difficult" and "truncated" children, where it
// has them.
//
// Fails (kBadContent, "kept object <n>: ...", n counting from 1 among the
// objects left) when an object has no name, no bounds to read (only in a
// tree that was not cleaned), or a flag that is not a whole number in the
// range of int; `*objects` is then unspecified.
Status read_export_objects(const Document& tree, const std::string& path,
                           std::vector<ExportObject>* objects);

// Reads the image size of `tree`, read from `path`: the texts of
// size/width and size/height under the root, each a whole number from 1 to
// 2^53 (written as a coordinate is: "500", " 500.0 ", "5e2").
//
// Fails (kBadContent, "no usable size for the export: ...") when either is
// missing or is anything else; `*width` and `*height` are then unchanged.
Status read_export_size(const Document& tree, const std::string& path,
                        uint64_t* width, uint64_t* height);

}  // namespace annosift
