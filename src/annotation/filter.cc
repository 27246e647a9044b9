/*
 * Parses one annotation and takes out the objects whose box is invalid or too long and thin. For
 * each object the four bounds are read and classified, a rejected one is described if the caller
 * wants a record, and then it is removed from the tree. The first unusable object ends the work
 * with an error naming it by its number. The counters are touched only after the last object has
 * passed.
 */
#include "annotation/filter.h"

#include "annotation/classify.h"
#include "annotation/coordinate.h"
#include "xml/xml_parser.h"

namespace annosift {
namespace {

// This order is shared by read_bounds(), RemovedObject::bounds and the arguments of
// classify_box().
constexpr const char* kCoordinateTags[4] = {"xmin", "ymin", "xmax", "ymax"};

std::string object_prefix(size_t n) {
  return "object " + std::to_string(n) + ": ";
}

// Reads the four bounds of object number `n` (from 1) into `bounds`, in the
// order xmin, ymin, xmax, ymax.
Status read_bounds(const Document& tree, Document::Id obj, size_t n,
                   const std::string& path, double bounds[4]) {
  const Document::Id box = tree.find(obj, "bndbox");
  if (box == Document::kNone) {
    return Status::BadContent(path, object_prefix(n) + "no bndbox");
  }
  for (int k = 0; k < 4; ++k) {
    const Document::Id coord = tree.find(box, kCoordinateTags[k]);
    if (coord == Document::kNone) {
      return Status::BadContent(
          path, object_prefix(n) + "bndbox has no " + kCoordinateTags[k]);
    }
    const std::string_view text = tree.text(coord);
    if (!parse_coordinate(text, &bounds[k])) {
      return Status::BadContent(path, object_prefix(n) + kCoordinateTags[k] +
                                          ": not a number: '" +
                                          std::string(text) + "'");
    }
  }
  return Status();
}

// What `obj`, number `n` (from 1), looked like when it was removed.
RemovedObject describe_removed(const Document& tree, Document::Id obj, size_t n,
                               BoxVerdict verdict, const WholeExtent& extent) {
  RemovedObject r;
  r.position = n;
  // Called only for rejected boxes, so a verdict other than invalid means extreme shape.
  r.reason = verdict == BoxVerdict::invalid ? RemovalReason::invalid
                                            : RemovalReason::extreme_aspect;
  const Document::Id name = tree.find(obj, "name");
  // An empty name element counts as a label with empty text, unlike an object with no name at all.
  r.has_label = name != Document::kNone;
  if (r.has_label) r.label = tree.text(name);
  // read_bounds() found all four.
  const Document::Id box = tree.find(obj, "bndbox");
  for (int k = 0; k < 4; ++k) {
    r.bounds[k] = tree.text(tree.find(box, kCoordinateTags[k]));
  }
  r.width = extent.width;
  r.height = extent.height;
  return r;
}

}  // namespace

Status filter_annotation(Disk& disk, const std::string& xml_in_file,
                         RunCounters* counters, Document* tree,
                         Removals* removals) {
  Status s = parse_xml_file(disk, xml_in_file, tree);
  if (!s.ok()) return s;

  const Document::Id root = tree->root();
  uint64_t invalid_boxes = 0;
  uint64_t extreme_boxes = 0;
  // Collected before anything is removed, so k + 1 stays the object's position in the file: with
  // object 1 removed, the next is still object 2.
  const std::vector<Document::Id> objects = tree->find_all(root, "object");
  if (removals != nullptr) {
    // Reset for every file, so a record can be reused without keeping the previous file's objects.
    removals->objects = objects.size();
    removals->removed.clear();
  }
  for (size_t k = 0; k < objects.size(); ++k) {
    double b[4];
    s = read_bounds(*tree, objects[k], k + 1, xml_in_file, b);
    if (!s.ok()) return s;
    BoxVerdict verdict;
    std::string error;
    WholeExtent extent;
    if (!classify_box(b[0], b[1], b[2], b[3], &verdict, &error, &extent)) {
      return Status::BadContent(xml_in_file, object_prefix(k + 1) + error);
    }
    if (verdict == BoxVerdict::keep) continue;
    // Must come before the removal, as the description reads the object's name and coordinates
    // from the tree.
    if (removals != nullptr) {
      removals->removed.push_back(
          describe_removed(*tree, objects[k], k + 1, verdict, extent));
    }
    tree->remove(root, objects[k]);
    ++(verdict == BoxVerdict::invalid ? invalid_boxes : extreme_boxes);
  }
  // The totals were kept in locals so that an error at a later object leaves the counters as they
  // were. Three invalid boxes in one file add 3 to invalid_boxes and 1 to invalid_files.
  counters->invalid_boxes += invalid_boxes;
  if (invalid_boxes > 0) ++counters->invalid_files;
  counters->extreme_boxes += extreme_boxes;
  if (extreme_boxes > 0) ++counters->extreme_files;
  return Status();
}

bool keeps_objects(const Document& tree) {
  return tree.find(tree.root(), "object") != Document::kNone;
}

}  // namespace annosift
