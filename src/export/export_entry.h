#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "sample/sample.h"

namespace annosift {

// One object of a cleaned sample as the exports see it: its label, byte
// for byte, its bounds (the sample's convention) and the VOC flags it has.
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
// objects the cleaned sample keeps, in its order.
struct ExportEntry {
  std::string annotation_path;  // names the entry in messages
  std::string file_name;
  std::string stem;
  uint64_t width = 0;
  uint64_t height = 0;
  std::vector<ExportObject> objects;
};

// Sets `*out` to the export's view of `cleaned`, a kept entry's cleaned
// sample: its path, its image, its stem, its objects (their flags read as
// whole numbers) and the size of its image (Sample::frame).
//
// Fails (kBadContent, naming cleaned.path; `*out` is then unspecified)
// when an object has no label or a flag that is not a whole number in the
// range of int ("kept object <n>: ...", n counting from 1 among the
// objects kept), or when the size is not known: "no usable size for the
// export: " and "no size/width", or "size/width is not a whole number
// above 0: '<text>'" (the first of width and height at fault).
Status export_entry_of(const Sample& cleaned, ExportEntry* out);

}  // namespace annosift
