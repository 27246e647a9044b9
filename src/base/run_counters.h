#pragma once

#include <cstdint>

namespace annosift {

// The totals of one run: the closing summary, the report's summary record
// and what the caller of a run gets back.
struct RunCounters {
  uint64_t entries = 0;             // entries finished (each made its line)
  uint64_t copied = 0;              // annotations written beside their image
  uint64_t image_missing = 0;       // entries without their image
  uint64_t all_labels_removed = 0;  // annotations dropped with no object left
  uint64_t invalid_boxes = 0;       // objects removed for an invalid box
  uint64_t invalid_files = 0;       // annotations that held an invalid box
  uint64_t extreme_boxes = 0;       // objects removed for their shape
  uint64_t extreme_files = 0;       // annotations that held such a box
  uint64_t unusable = 0;            // entries skipped: annotation unusable

  RunCounters& operator+=(const RunCounters& other) {
    entries += other.entries;
    copied += other.copied;
    image_missing += other.image_missing;
    all_labels_removed += other.all_labels_removed;
    invalid_boxes += other.invalid_boxes;
    invalid_files += other.invalid_files;
    extreme_boxes += other.extreme_boxes;
    extreme_files += other.extreme_files;
    unusable += other.unusable;
    return *this;
  }
  bool operator==(const RunCounters&) const = default;
};

// Whether the run found the dataset wanting, as --strict judges it: it
// removed an object or dropped an annotation, or an entry had no image.
// A counter of removals or changes added above belongs here too.
inline bool found_anything_to_clean(const RunCounters& c) {
  return c.invalid_boxes > 0 || c.extreme_boxes > 0 ||
         c.all_labels_removed > 0 || c.image_missing > 0;
}

}  // namespace annosift
