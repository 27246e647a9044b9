#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/removal.h"
#include "base/run_counters.h"
#include "base/status.h"
#include "report/report.h"

namespace annosift {

// The records of the JSON Lines report, each one line appended to `*out`.
// Names and messages are bytes, written as append_json_string() does.

// {"type": "entry", "index": i + 1, "name": <listed>, "stem": <stem>,
//  "image": <the paired image's file name, or null when "" (none)>,
//  "outcome": "copied" | "image_missing" | "all_labels_removed",
//  "objects": <before cleaning>, "kept": <after>, "removed": [...]}
// Each removed object: {"object": <position>, "reason": "invalid" |
// "extreme_aspect", "label": <text> or null, "xmin": <text>, "ymin", "xmax",
// "ymax", "width": <whole number>, "height": <whole number>}. Without
// `removals` (the annotation was not read) "objects" and "kept" are null
// and "removed" is empty.
void append_entry_record(size_t i, std::string_view listed,
                         std::string_view stem, std::string_view image,
                         EntryOutcome outcome, const Removals* removals,
                         std::string* out);

// An entry skipped because its annotation cannot be used: the entry record
// with "outcome": "annotation_unusable", "objects" and "kept" null,
// "removed" empty, and last "error": {"path", "message", "line", "column"}
// as in the error record.
void append_unusable_entry_record(size_t i, std::string_view listed,
                                  std::string_view stem, std::string_view image,
                                  const Status& error, std::string* out);

// {"type": "image_set", "path": <"ImageSets/<dir>/<name>.txt">,
//  "lines": <lines in the input's list>, "kept": <lines written>}
void append_image_set_record(std::string_view path, uint64_t lines,
                             uint64_t kept, std::string* out);

// {"type": "summary", "entries", "copied", "image_missing",
//  "all_labels_removed", "invalid_boxes", "invalid_files", "extreme_boxes",
//  "extreme_files"}, and last "unusable" when entries were skipped for an
//  annotation that cannot be used
void append_summary_record(const RunCounters& counters, std::string* out);

// {"type": "error", "index": <i + 1 of the entry that failed, or null>,
//  "path": <file>, "message": <cause>, "line", "column"}, line and column
// only when `failure` is an XML error that has them. `index` counts from 1;
// 0 means the failure concerns no entry.
void append_error_record(const Status& failure, size_t index, std::string* out);

}  // namespace annosift
