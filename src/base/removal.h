#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace annosift {

// Why the filter removed an object. The order is that of kReasonNames
// below, which is the order of their counts in the report's summary.
enum class RemovalReason {
  invalid,         // no whole-pixel width or height
  extreme_aspect,  // too wide for its height, or too high for its width
  class_name,      // its name is not among the classes kept
  outside,         // wholly outside the image
  too_small,       // narrower or lower than the least size
  duplicate,       // overlaps an earlier kept object of the same name
  malformed,       // its line is no box (a YOLO line of too few values, ...)
  // COCO's annotations: its category_id names no category, an earlier
  // annotation has its id, its bbox has a negative width or height.
  unknown_category,
  duplicate_id,
  negative_size,
};

// How the filter changed an object it kept.
enum class ChangeKind {
  renamed,  // its name text was replaced
  clipped,  // bounds outside the image were moved onto its edge
};

// The names of a reason, or of a change, in the report and in
// annosift.Result.
struct OutcomeNames {
  const char* record;   // in an entry record: "reason" or "change"
  const char* objects;  // the summary's count of objects
  const char* files;    // the summary's count of annotations that had any
  // The summary always carries the counts; otherwise only when not 0, so
  // that a run without the options that reach it writes what it always did.
  bool always;
};

// Indexed by RemovalReason.
inline constexpr OutcomeNames kReasonNames[] = {
    {"invalid", "invalid_boxes", "invalid_files", true},
    {"extreme_aspect", "extreme_boxes", "extreme_files", true},
    {"class", "class_boxes", "class_files", false},
    {"outside", "outside_boxes", "outside_files", false},
    {"too_small", "too_small_boxes", "too_small_files", false},
    {"duplicate", "duplicate_boxes", "duplicate_files", false},
    {"malformed", "malformed_lines", "malformed_files", false},
    {"unknown_category", "unknown_category_boxes", "unknown_category_files",
     false},
    {"duplicate_id", "duplicate_id_boxes", "duplicate_id_files", false},
    {"negative_size", "negative_size_boxes", "negative_size_files", false},
};
inline constexpr size_t kReasonCount = std::size(kReasonNames);
static_assert(static_cast<size_t>(RemovalReason::negative_size) + 1 ==
              kReasonCount);

// Indexed by ChangeKind.
inline constexpr OutcomeNames kChangeNames[] = {
    {"renamed", "renamed_objects", "renamed_files", false},
    {"clipped", "clipped_boxes", "clipped_files", false},
};
inline constexpr size_t kChangeCount = std::size(kChangeNames);
static_assert(static_cast<size_t>(ChangeKind::clipped) + 1 == kChangeCount);

constexpr size_t index_of(RemovalReason reason) {
  return static_cast<size_t>(reason);
}
constexpr size_t index_of(ChangeKind change) {
  return static_cast<size_t>(change);
}

// One object the filter removed, as the report and the picture tell it.
struct RemovedObject {
  uint64_t position = 0;  // from 1, among the root's objects before removals
  RemovalReason reason = RemovalReason::invalid;
  bool has_label = false;  // the object has a "name" child
  std::string label;       // the text of its first "name" child, as read
  // The label it had when it was removed: `label` once renamed, where a
  // rename came first.
  std::string label_when_removed;
  std::string bounds[4];  // xmin, ymin, xmax, ymax: the texts as in the file
  std::array<double, 4> box{};  // and their values
  // Whether width and height were measured: not for an object removed by a
  // rule that comes before the box is measured.
  bool measured = true;
  double width = 0;  // whole-pixel extents, whole numbers >= 0
  double height = 0;
  // A duplicate: the position of the kept object it duplicates, and their
  // intersection over union (as a double, to tell; the rule decides on the
  // exact value). 0 for any other reason.
  uint64_t duplicate_of = 0;
  double overlap = 0;
};

// One change to an object the filter kept.
struct ChangedObject {
  uint64_t position = 0;  // as in RemovedObject
  ChangeKind change = ChangeKind::renamed;
  // renamed: the name text before and after. clipped: for each bound that
  // was moved (bit k of `bounds_moved` for bound k, in the order xmin,
  // ymin, xmax, ymax), its text before and after.
  std::string from;
  std::string to;
  unsigned bounds_moved = 0;
  std::array<std::string, 4> bounds_from;
  std::array<std::string, 4> bounds_to;
};

// What cleaning one annotation did to its objects.
struct Removals {
  uint64_t objects = 0;  // objects directly under the root before cleaning
  std::vector<RemovedObject> removed;  // in document order
  std::vector<ChangedObject> changed;  // in document order, then rule order
  // Clipping was asked for, but the annotation gives no usable size.
  bool unclipped = false;

  uint64_t kept() const { return objects - removed.size(); }
};

// How `reason` is named in the report, the --stats table and the run's
// page: "invalid", "extreme_aspect", ...
constexpr std::string_view removal_reason_name(RemovalReason reason) {
  return kReasonNames[static_cast<size_t>(reason)].record;
}

// How a change of `kind` is named: "renamed", "clipped".
constexpr std::string_view change_name(ChangeKind kind) {
  return kChangeNames[static_cast<size_t>(kind)].record;
}

}  // namespace annosift
