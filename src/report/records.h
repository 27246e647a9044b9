#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/removal.h"
#include "base/run_counters.h"
#include "base/status.h"
#include "report/report.h"
#include "sample/sample.h"

namespace annosift {

// The records of the JSON Lines report, each one line appended to `*out`.
// Names and messages are bytes, written as append_json_string() does.

// {"type": "dataset", "format": <"voc", "yolo", "coco">, "layout": <how
// it was found, e.g. "images/, labels/ and classes.txt">}: the report's
// first record.
void append_dataset_record(std::string_view format, std::string_view layout,
                           std::string* out);

// {"type": "entry", "index": i + 1, "name": <listed>, "stem": <stem>,
//  "image": <the paired image's file name, or null when "" (none)>,
//  "outcome": "copied" | "image_missing" | "all_labels_removed" |
//  "kept_empty" | "background" | "orphan_label",
//  "objects": <before cleaning>, "kept": <after>, "removed": [...]}
// Each removed object: {"object": <position>, "reason": <its name in
// kReasonNames>, "label": <text> or null, "xmin": <text>, "ymin", "xmax",
// "ymax", "width": <whole number>, "height": <whole number>}, width and
// height null when the object was removed before its box was measured; a
// duplicate then has "duplicate_of": <the position of the kept object it
// duplicates>, "overlap": <their intersection over union, to three
// decimals>. Without `removals` (the annotation was not read) "objects" and
// "kept" are null and "removed" is empty. Then, when the rules changed kept
// objects, "changed": [...], each {"object": <position>, "change": "renamed",
// "from": <name text>, "to": <name text>} or {"object", "change":
// "clipped", "from": {<each bound moved>: <text>}, "to": {...}}; and when
// the annotation was left unclipped for want of a size, "clip": "no usable
// size".
//
// With `findings` (the image was checked, --check-images), last
// "image_info": {"format": <"jpeg", ...>, "width": <stored>, "height":
// <stored>, "orientation": <1..8 or null>}; where the declared size differs
// from the image's, "size_mismatch": {"width": <declared text or null>,
// "height": <declared text or null>}, and "size_fixed": true when it was
// rewritten.
void append_entry_record(size_t i, std::string_view listed,
                         std::string_view stem, std::string_view image,
                         EntryOutcome outcome, const Removals* removals,
                         std::string* out,
                         const ImageFindings* findings = nullptr);

// An entry skipped because its annotation (or, with `outcome`
// image_unusable, its image) cannot be used: the entry record with
// "outcome": "annotation_unusable" (or "image_unusable"), "objects" and
// "kept" null,
// "removed" empty, and last "error": {"path", "message", "line", "column"}
// as in the error record.
void append_unusable_entry_record(
    size_t i, std::string_view listed, std::string_view stem,
    std::string_view image, const Status& error, std::string* out,
    EntryOutcome outcome = EntryOutcome::annotation_unusable);

// {"type": "orphan_image", "name": <file name in JPEGImages>}: an image no
// annotation paired (--check-images).
void append_orphan_image_record(std::string_view name, std::string* out);

// {"type": "dropped_record", "array": "images" | "annotations", "index":
// <from 0, in its array>, "id": <its id, or null where it has none>,
// "file_name": <an image's, or null>, "fault": <why: "malformed",
// "duplicate_id", "duplicate_file", "unknown_image">, "key": <for
// malformed, the key missing or of the wrong type>}: a record of a COCO
// instances file that is no entry's, dropped from the cleaned file.
void append_dropped_record(std::string_view array, uint64_t index,
                           const std::optional<int64_t>& id,
                           const std::string* file_name, std::string_view fault,
                           std::string_view key, std::string* out);

// {"type": "duplicate_images", "kind": KIND, "images": [NAME, ...],
// "distance": N}: a group of images found to be copies of one another,
// `kind` "exact" (the same bytes) or "near" (the same picture), `distance`
// the most bits by which two of their perceptual hashes differ (0 for
// exact copies). Where `differs` is not empty (exact copies whose
// annotations disagree), "conflict": true and "differs": [WHAT, ...]
// follow.
void append_duplicate_images_record(std::string_view kind,
                                    const std::vector<std::string>& images,
                                    int distance,
                                    const std::vector<std::string>& differs,
                                    std::string* out);

// {"type": "leak", "into": SPLIT, "from": [SPLIT, ...], "images": N}: N
// images of the splits `from` have a copy (a duplicate image) in `into`.
void append_leak_record(std::string_view into,
                        const std::vector<std::string>& from, uint64_t images,
                        std::string* out);

// {"type": "image_set", "path": <"ImageSets/<dir>/<name>.txt">,
//  "lines": <lines in the input's list>, "kept": <lines written>}
void append_image_set_record(std::string_view path, uint64_t lines,
                             uint64_t kept, std::string* out);

// {"type": "split", "name": <split>, "path": <its list below the output
//  root>, "images": <images in it>}: one of the new split lists of --split.
void append_split_record(std::string_view path, std::string_view name,
                         uint64_t images, std::string* out);

// {"type": "summary", then every count of for_each_count() in its order:
//  "entries", "copied", "image_missing", "all_labels_removed",
//  "invalid_boxes", "invalid_files", "extreme_boxes", "extreme_files",
//  under --keep-empty "kept_empty", and the others ("unusable",
//  "class_boxes", ...) only when not 0; last "other_classes": {<name>:
//  <objects>, ...} in byte order of the names, when any was met}
void append_summary_record(const RunCounters& counters, std::string* out);

// {"type": "error", "index": <i + 1 of the entry that failed, or null>,
//  "path": <file>, "message": <cause>, "line", "column"}, line and column
// only when `failure` is an XML error that has them. `index` counts from 1;
// 0 means the failure concerns no entry.
void append_error_record(const Status& failure, size_t index, std::string* out);

}  // namespace annosift
