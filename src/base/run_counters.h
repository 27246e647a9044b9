#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/removal.h"

namespace annosift {

// The totals of one run: the closing summary, the report's summary record
// and what the caller of a run gets back.
struct RunCounters {
  uint64_t entries = 0;             // entries finished (each made its line)
  uint64_t copied = 0;              // annotations written beside their image
  uint64_t image_missing = 0;       // entries without their image
  uint64_t all_labels_removed = 0;  // annotations dropped with no object left
  // Under --keep-empty (keep_empty_on), which makes the summary record and
  // the closing lines carry it even when 0: the annotations written beside
  // their image with no object left.
  bool keep_empty_on = false;
  uint64_t kept_empty = 0;
  uint64_t backgrounds = 0;    // images with no objects to judge, copied
  uint64_t orphan_labels = 0;  // label files without their image (YOLO)
  uint64_t polygon_lines = 0;  // YOLO lines of a polygon, kept unjudged
  // By RemovalReason: the objects removed, and the annotations that lost
  // any object for it.
  std::array<uint64_t, kReasonCount> removed_objects{};
  std::array<uint64_t, kReasonCount> removed_files{};
  // By ChangeKind: the kept objects changed, and the annotations that held
  // any.
  std::array<uint64_t, kChangeCount> changed_objects{};
  std::array<uint64_t, kChangeCount> changed_files{};
  uint64_t unclipped_files = 0;  // annotations left unclipped: no usable size
  // The names met outside the classes kept, with how many objects had each.
  std::map<std::string, uint64_t, std::less<>> other_classes{};
  uint64_t unusable = 0;  // entries skipped: annotation unusable
  // COCO: the records of the instances file that are no entry's and go
  // (an image record with a fault, an annotation that names no image).
  uint64_t dropped_records = 0;
  // Under --check-images (images_checked_on), which makes the summary
  // record carry the first four even when 0: the images checked, those
  // whose declared size differs from theirs, those whose content is of a
  // format their extension does not name, the images no annotation
  // paired; and the entries skipped because their image is unusable.
  bool images_checked_on = false;
  uint64_t images_checked = 0;
  uint64_t size_mismatches = 0;
  uint64_t format_mismatches = 0;
  uint64_t orphan_images = 0;
  uint64_t images_unusable = 0;
  // Under --find-duplicates (duplicates_searched: 1 exact copies, 2 near
  // ones too), which makes the summary record carry those searched even
  // when 0: the groups of exact copies and their images, the groups of
  // near copies and theirs, and the images that have a copy in another
  // split list (leaks.h).
  int duplicates_searched = 0;
  uint64_t exact_duplicate_groups = 0;
  uint64_t exact_duplicate_images = 0;
  uint64_t near_duplicate_groups = 0;
  uint64_t near_duplicate_images = 0;
  uint64_t leaking_images = 0;
  // Under --dedupe-images (dedupe_on, which makes the summary record carry
  // it even when 0): the entries dropped as copies of a kept image.
  bool dedupe_on = false;
  uint64_t duplicates_dropped = 0;

  uint64_t& removed(RemovalReason reason) {
    return removed_objects[index_of(reason)];
  }
  uint64_t removed(RemovalReason reason) const {
    return removed_objects[index_of(reason)];
  }
  uint64_t& files_with(RemovalReason reason) {
    return removed_files[index_of(reason)];
  }
  uint64_t files_with(RemovalReason reason) const {
    return removed_files[index_of(reason)];
  }

  RunCounters& operator+=(const RunCounters& other) {
    entries += other.entries;
    copied += other.copied;
    image_missing += other.image_missing;
    all_labels_removed += other.all_labels_removed;
    keep_empty_on = keep_empty_on || other.keep_empty_on;
    kept_empty += other.kept_empty;
    backgrounds += other.backgrounds;
    orphan_labels += other.orphan_labels;
    polygon_lines += other.polygon_lines;
    add(other.removed_objects, &removed_objects);
    add(other.removed_files, &removed_files);
    add(other.changed_objects, &changed_objects);
    add(other.changed_files, &changed_files);
    unclipped_files += other.unclipped_files;
    for (const auto& [name, n] : other.other_classes) other_classes[name] += n;
    unusable += other.unusable;
    dropped_records += other.dropped_records;
    images_checked_on = images_checked_on || other.images_checked_on;
    images_checked += other.images_checked;
    size_mismatches += other.size_mismatches;
    format_mismatches += other.format_mismatches;
    orphan_images += other.orphan_images;
    images_unusable += other.images_unusable;
    duplicates_searched =
        std::max(duplicates_searched, other.duplicates_searched);
    exact_duplicate_groups += other.exact_duplicate_groups;
    exact_duplicate_images += other.exact_duplicate_images;
    near_duplicate_groups += other.near_duplicate_groups;
    near_duplicate_images += other.near_duplicate_images;
    leaking_images += other.leaking_images;
    dedupe_on = dedupe_on || other.dedupe_on;
    duplicates_dropped += other.duplicates_dropped;
    return *this;
  }
  bool operator==(const RunCounters&) const = default;

 private:
  template <size_t N>
  static void add(const std::array<uint64_t, N>& from,
                  std::array<uint64_t, N>* to) {
    for (size_t k = 0; k < N; ++k) (*to)[k] += from[k];
  }
};

// Calls visit(name, value, always) for every count of `c` but
// other_classes, in the order of the report's summary record: entries,
// copied, image_missing, all_labels_removed, the counts of the reasons
// always given, kept_empty, unusable, then those of the other reasons,
// backgrounds, orphan_labels, polygon_lines, the records dropped, those of
// the changes, unclipped_files, the counts of the image check, those of
// duplicate images and the copies dropped. `always` says whether the
// summary record carries the count when it is 0. This is the one list of
// the counts: the summary record and annosift.Result are made from it.
template <typename Visit>
void for_each_count(const RunCounters& c, Visit visit) {
  visit(std::string_view("entries"), c.entries, true);
  visit(std::string_view("copied"), c.copied, true);
  visit(std::string_view("image_missing"), c.image_missing, true);
  visit(std::string_view("all_labels_removed"), c.all_labels_removed, true);
  const auto visit_reasons = [&](bool always) {
    for (size_t k = 0; k < kReasonCount; ++k) {
      if (kReasonNames[k].always != always) continue;
      visit(std::string_view(kReasonNames[k].objects), c.removed_objects[k],
            always);
      visit(std::string_view(kReasonNames[k].files), c.removed_files[k],
            always);
    }
  };
  visit_reasons(true);
  visit(std::string_view("kept_empty"), c.kept_empty, c.keep_empty_on);
  visit(std::string_view("unusable"), c.unusable, false);
  visit_reasons(false);
  visit(std::string_view("backgrounds"), c.backgrounds, false);
  visit(std::string_view("orphan_labels"), c.orphan_labels, false);
  visit(std::string_view("polygon_lines"), c.polygon_lines, false);
  visit(std::string_view("dropped_records"), c.dropped_records, false);
  for (size_t k = 0; k < kChangeCount; ++k) {
    visit(std::string_view(kChangeNames[k].objects), c.changed_objects[k],
          kChangeNames[k].always);
    visit(std::string_view(kChangeNames[k].files), c.changed_files[k],
          kChangeNames[k].always);
  }
  visit(std::string_view("unclipped_files"), c.unclipped_files, false);
  const bool checked = c.images_checked_on;
  visit(std::string_view("images_checked"), c.images_checked, checked);
  visit(std::string_view("size_mismatches"), c.size_mismatches, checked);
  visit(std::string_view("format_mismatches"), c.format_mismatches, checked);
  visit(std::string_view("orphan_images"), c.orphan_images, checked);
  visit(std::string_view("images_unusable"), c.images_unusable, false);
  const bool exact = c.duplicates_searched >= 1,
             near = c.duplicates_searched >= 2;
  visit(std::string_view("exact_duplicate_groups"), c.exact_duplicate_groups,
        exact);
  visit(std::string_view("exact_duplicate_images"), c.exact_duplicate_images,
        exact);
  visit(std::string_view("near_duplicate_groups"), c.near_duplicate_groups,
        near);
  visit(std::string_view("near_duplicate_images"), c.near_duplicate_images,
        near);
  visit(std::string_view("leaking_images"), c.leaking_images, false);
  visit(std::string_view("duplicates_dropped"), c.duplicates_dropped,
        c.dedupe_on);
}

// Whether the run found the dataset wanting, as --strict judges it: it
// removed or changed an object, dropped an annotation (or a record of an
// instances file), an entry had no image (or a label file none), an image
// had a copy in another split list or was dropped as a copy of another,
// or, with `sizes_fixed` (--fix-size), it rewrote a declared size. An
// annotation kept without objects (--keep-empty), and a background image,
// are none of these: a background image is wanted.
inline bool found_anything_to_clean(const RunCounters& c, bool sizes_fixed) {
  for (size_t k = 0; k < kReasonCount; ++k) {
    if (c.removed_objects[k] > 0) return true;
  }
  for (size_t k = 0; k < kChangeCount; ++k) {
    if (c.changed_objects[k] > 0) return true;
  }
  return c.all_labels_removed > 0 || c.image_missing > 0 ||
         c.orphan_labels > 0 || c.dropped_records > 0 || c.leaking_images > 0 ||
         c.duplicates_dropped > 0 || (sizes_fixed && c.size_mismatches > 0);
}

}  // namespace annosift
