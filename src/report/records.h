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
//  "outcome": "copied" | "image_missing" | "all_labels_removed",
//  "objects": <before cleaning>, "kept": <after>, "removed": [...]}
// Each removed object: {"object": <position>, "reason": "invalid" |
// "extreme_aspect", "label": <text> or null, "xmin": <text>, "ymin", "xmax",
// "ymax", "width": <whole number>, "height": <whole number>}. Without
// `removals` (the annotation was not read) "objects" and "kept" are null
// and "removed" is empty.
void append_entry_record(size_t i, std::string_view listed,
                         std::string_view stem, EntryOutcome outcome,
                         const Removals* removals, std::string* out);

// {"type": "summary", "entries", "copied", "image_missing",
//  "all_labels_removed", "invalid_boxes", "invalid_files", "extreme_boxes",
//  "extreme_files"}
void append_summary_record(const RunCounters& counters, std::string* out);

// {"type": "error", "index": <i + 1 of the entry that failed, or null>,
//  "path": <file>, "message": <cause>, "line", "column"}, line and column
// only when `failure` is an XML error that has them. `index` counts from 1;
// 0 means the failure concerns no entry.
void append_error_record(const Status& failure, size_t index,
                         std::string* out);

}  // namespace annosift
