#pragma once

#include "annotation/rules.h"
#include "base/removal.h"
#include "base/run_counters.h"
#include "base/status.h"
#include "sample/edits.h"
#include "sample/sample.h"

namespace annosift {

// Puts every object of `sample` through the rules of kRules that `options`
// switch on, in order, with `size` as the size of the image, and adds to
// `*edits` what they did: each object a rule removes, and each change to
// a kept one. Each removed object adds 1 to counters->removed(reason), and
// a sample that lost any for a reason adds 1 to counters->files_with(reason);
// each kept object changed adds 1 to counters->changed_objects[kind], and a
// sample that held any adds 1 to counters->changed_files[kind]. With
// options.clip and no known size, counters->unclipped_files counts the
// sample, whose boxes stay as they are.
//
// When `removals` is given, it is set to the number of objects before
// cleaning, every removed object with its position, reason, label, bounds
// and whole-pixel extents, every change to a kept object, and whether the
// sample was left unclipped.
//
// Fails, naming sample.path, leaving the counters unchanged and `*removals`
// and `*edits` unspecified, when a box's extent, as measured after
// clipping, is infinite or NaN ("object <n>: ..."), or with
// sample.unreadable once the objects read before it are judged.
Status judge_sample(const Sample& sample, ImageSize size,
                    const RuleOptions& options, RunCounters* counters,
                    Removals* removals, EditList* edits);

}  // namespace annosift
