#pragma once

#include <string>

#include "base/removal.h"
#include "base/run_counters.h"
#include "base/status.h"
#include "fs/disk.h"
#include "xml/xml_tree.h"

namespace annosift {

// Parses the annotation `xml_in_file` into `*tree` and removes every object
// (a direct child of the root with tag "object") whose box is invalid or of
// extreme shape. Each invalid box adds 1 to counters->invalid_boxes, and an
// annotation that held any adds 1 to counters->invalid_files; boxes of
// extreme shape count likewise in extreme_boxes and extreme_files.
//
// When `removals` is given, it is set to the number of objects before
// cleaning and to every removed object with its position, reason, label,
// coordinate texts and whole-pixel extents.
//
// Fails, leaving the counters unchanged and `*removals` unspecified, when
// the file cannot be read or parsed, when an object lacks its bndbox or a
// coordinate, when a coordinate is not a number ("object <n>: <coord>: not
// a number: '<text>'", n counting from 1 among the root's objects), or when
// a box's extent is infinite or NaN. `*tree` is then partly built or partly
// filtered: fit only to be cleared or parsed into again.
Status filter_annotation(Disk& disk, const std::string& xml_in_file,
                         RunCounters* counters, Document* tree,
                         Removals* removals = nullptr);

// Whether `tree` still holds an object directly under its root: an
// annotation without one is dropped.
bool keeps_objects(const Document& tree);

}  // namespace annosift
