#pragma once

#include <cstddef>
#include <iterator>

namespace annosift {

// What became of one listed entry. The order is that of kOutcomeNames.
enum class EntryOutcome {
  image_missing,
  copied,
  all_labels_removed,
  kept_empty,           // written without objects, beside its image
  background,           // an image with no objects to judge, copied as it is
  orphan_label,         // a label file without its image (YOLO), not copied
  annotation_unusable,  // skipped for an annotation that cannot be used
  image_unusable,       // skipped for an image that fails its check
  duplicate_image,      // dropped as a copy of a kept image (--dedupe-images)
};

// How an outcome is named wherever it is told.
struct EntryOutcomeNames {
  const char* record;   // the report's "outcome"
  const char* message;  // the end of the entry's progress line
  const char* shown;    // on the run's page and in --stats: skips alike
};

// Indexed by EntryOutcome.
inline constexpr EntryOutcomeNames kOutcomeNames[] = {
    {"image_missing", "xml and jpg not match, will not copy.", "image missing"},
    {"copied", "copied", "copied"},
    {"all_labels_removed", "all labels are removed, will not copy.",
     "all labels removed"},
    {"kept_empty", "copied without objects", "kept empty"},
    {"background", "background image, copied", "background"},
    {"orphan_label", "label file without its image, will not copy.",
     "orphan label"},
    {"annotation_unusable", "annotation could not be used, will not copy.",
     "skipped"},
    {"image_unusable", "image could not be used, will not copy.", "skipped"},
    {"duplicate_image", "image is a copy of another, will not copy.",
     "duplicates dropped"},
};
inline constexpr size_t kOutcomeCount = std::size(kOutcomeNames);
static_assert(static_cast<size_t>(EntryOutcome::duplicate_image) + 1 ==
              kOutcomeCount);

constexpr const EntryOutcomeNames& names_of(EntryOutcome outcome) {
  return kOutcomeNames[static_cast<size_t>(outcome)];
}

// Whether the entry's annotation and image were written to the output.
constexpr bool is_copied(EntryOutcome outcome) {
  return outcome == EntryOutcome::copied || outcome == EntryOutcome::kept_empty;
}

// Whether the entry was skipped (--keep-going) as unusable.
constexpr bool is_skipped(EntryOutcome outcome) {
  return outcome == EntryOutcome::annotation_unusable ||
         outcome == EntryOutcome::image_unusable;
}

}  // namespace annosift
