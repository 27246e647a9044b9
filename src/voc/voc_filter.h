#pragma once

#include <string>

#include "annotation/rules.h"
#include "base/removal.h"
#include "base/run_counters.h"
#include "base/status.h"
#include "fs/disk.h"
#include "xml/xml_tree.h"

namespace annosift {

// The cleaning of one VOC annotation in one call: reads the sample of
// `*tree`, read from `path` (read_voc_sample()), judges it with
// judge_sample() under `size`, and applies the edits to the tree
// (apply_voc_edits()). Fails as judge_sample() does, leaving the counters
// unchanged and `*tree` unchanged.
Status judge_objects(Document* tree, ImageSize size, const RuleOptions& options,
                     const std::string& path, RunCounters* counters,
                     Removals* removals);

// Parses the annotation `xml_in_file` into `*tree` and cleans it with
// judge_objects(), the image size being the one it declares where
// options.clip asks for one. A failure to parse leaves `*tree` fit only to
// be cleared or parsed into again.
Status filter_annotation(Disk& disk, const std::string& xml_in_file,
                         RunCounters* counters, Document* tree,
                         Removals* removals = nullptr,
                         const RuleOptions& options = RuleOptions());

}  // namespace annosift
