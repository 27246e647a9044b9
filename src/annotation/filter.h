#pragma once

#include <string>

#include "annotation/rules.h"
#include "base/removal.h"
#include "base/run_counters.h"
#include "base/status.h"
#include "fs/disk.h"
#include "xml/xml_tree.h"

namespace annosift {

// Parses the annotation `xml_in_file` into `*tree` and judges it with
// judge_objects(), the image size being the one the annotation gives
// (annotation_size()).
Status filter_annotation(Disk& disk, const std::string& xml_in_file,
                         RunCounters* counters, Document* tree,
                         Removals* removals = nullptr,
                         const RuleOptions& options = RuleOptions());

// Puts every object of `*tree` (a direct child of the root with tag
// "object") through the rules of kRules that `options` switch on, in
// order, with `size` as the size of the image, and removes those that a
// rule removes. Each removed object adds 1 to counters->removed(reason),
// and an annotation that lost any for a reason adds 1 to
// counters->files_with(reason); each kept object changed adds 1 to
// counters->changed_objects[kind], and an annotation that held any adds 1
// to counters->changed_files[kind]. With options.clip and no known size,
// counters->unclipped_files counts the annotation, whose boxes stay as
// they are. `path` names the annotation in errors.
//
// When `removals` is given, it is set to the number of objects before
// cleaning, every removed object with its position, reason, label,
// coordinate texts and whole-pixel extents, every change to a kept object,
// and whether the annotation was left unclipped.
//
// Fails, leaving the counters unchanged and `*removals` unspecified, when
// an object lacks its bndbox or a coordinate, when a coordinate is not a
// number ("object <n>: <coord>: not a number: '<text>'", n counting from 1
// among the root's objects), or when a box's extent, as measured after
// clipping, is infinite or NaN. `*tree` is then partly filtered: fit only
// to be cleared or parsed into again.
Status judge_objects(Document* tree, ImageSize size, const RuleOptions& options,
                     const std::string& path, RunCounters* counters,
                     Removals* removals);

// Whether `tree` still holds an object directly under its root: an
// annotation without one is dropped.
bool keeps_objects(const Document& tree);

}  // namespace annosift
