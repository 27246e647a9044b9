#include "export/export_entry.h"

#include <cmath>
#include <limits>

#include "sample/coordinate.h"

namespace annosift {
namespace {

constexpr const char* kCoordinateTags[4] = {"xmin", "ymin", "xmax", "ymax"};

// The value of `text` when it is a whole number from `lo` to `hi`.
std::optional<double> whole_number(std::string_view text, double lo,
                                   double hi) {
  double value;
  if (!parse_coordinate(text, &value)) return std::nullopt;
  if (!(value >= lo && value <= hi) || std::trunc(value) != value) {
    return std::nullopt;
  }
  return value;
}

std::string kept_object_prefix(size_t n) {
  return "kept object " + std::to_string(n) + ": ";
}

// Reads the flag `tag` of `obj`, when it has one.
Status read_flag(const Document& tree, Document::Id obj, const char* tag,
                 const std::string& path, size_t n, std::optional<int>* flag) {
  const Document::Id element = tree.find(obj, tag);
  if (element == Document::kNone) return Status();
  const std::optional<double> value =
      whole_number(tree.text(element), std::numeric_limits<int>::min(),
                   std::numeric_limits<int>::max());
  if (!value) {
    return Status::BadContent(path, kept_object_prefix(n) + tag +
                                        ": not a whole number: '" +
                                        std::string(tree.text(element)) + "'");
  }
  *flag = static_cast<int>(*value);
  return Status();
}

// The cleaning has read the bounds of every object it keeps; a tree that
// was not cleaned may still lack them.
Status read_bounds(const Document& tree, Document::Id obj,
                   const std::string& path, size_t n, ExportObject* out) {
  const Document::Id box = tree.find(obj, "bndbox");
  if (box == Document::kNone) {
    return Status::BadContent(path, kept_object_prefix(n) + "no bndbox");
  }
  double* bounds[4] = {&out->xmin, &out->ymin, &out->xmax, &out->ymax};
  for (int k = 0; k < 4; ++k) {
    const Document::Id coord = tree.find(box, kCoordinateTags[k]);
    if (coord == Document::kNone ||
        !parse_coordinate(tree.text(coord), bounds[k])) {
      return Status::BadContent(path, kept_object_prefix(n) + "no " +
                                          kCoordinateTags[k] + " to read");
    }
  }
  return Status();
}

Status read_object(const Document& tree, Document::Id obj,
                   const std::string& path, size_t n, ExportObject* out) {
  const Document::Id name = tree.find(obj, "name");
  if (name == Document::kNone) {
    return Status::BadContent(path, kept_object_prefix(n) + "no name");
  }
  out->label = tree.text(name);
  Status s = read_bounds(tree, obj, path, n, out);
  if (!s.ok()) return s;
  s = read_flag(tree, obj, "difficult", path, n, &out->difficult);
  if (!s.ok()) return s;
  return read_flag(tree, obj, "truncated", path, n, &out->truncated);
}

// Reads size/`tag` of `tree` into `*value`, or returns why it cannot.
std::string read_dimension(const Document& tree, Document::Id size,
                           const char* tag, double* value) {
  const Document::Id element =
      size == Document::kNone ? Document::kNone : tree.find(size, tag);
  if (element == Document::kNone) return std::string("no size/") + tag;
  const std::optional<double> whole =
      whole_number(tree.text(element), 1, 9007199254740992.0);
  if (!whole) {
    return std::string("size/") + tag + " is not a whole number above 0: '" +
           std::string(tree.text(element)) + "'";
  }
  *value = *whole;
  return std::string();
}

}  // namespace

Status read_export_objects(const Document& tree, const std::string& path,
                           std::vector<ExportObject>* objects) {
  const std::vector<Document::Id> found = tree.find_all(tree.root(), "object");
  objects->assign(found.size(), ExportObject());
  for (size_t k = 0; k < found.size(); ++k) {
    Status s = read_object(tree, found[k], path, k + 1, &(*objects)[k]);
    if (!s.ok()) return s;
  }
  return Status();
}

Status read_export_size(const Document& tree, const std::string& path,
                        uint64_t* width, uint64_t* height) {
  const Document::Id size = tree.find(tree.root(), "size");
  double w = 0;
  double h = 0;
  std::string why = read_dimension(tree, size, "width", &w);
  if (why.empty()) why = read_dimension(tree, size, "height", &h);
  if (!why.empty()) {
    return Status::BadContent(path, "no usable size for the export: " + why);
  }
  *width = static_cast<uint64_t>(w);
  *height = static_cast<uint64_t>(h);
  return Status();
}

}  // namespace annosift
