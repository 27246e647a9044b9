/*
 * Runs the objects of a sample through the rules that are switched on and turns the outcome into
 * edits, counts and, where asked for, records. The rules work on a JudgedObject, a working copy
 * whose label and bounds they may alter, so a later rule judges what the earlier ones left.
 * Changes wait in state.pending until the object has passed its last rule, which keeps a removed
 * object from leaving change edits behind.
 */
#include "annotation/filter.h"

#include <string>

namespace annosift {
namespace {

std::string object_prefix(uint64_t n) {
  return "object " + std::to_string(n) + ": ";
}

// What `object` looked like in the file when it was removed.
RemovedObject describe_removed(const SampleObject& read,
                               const JudgedObject& object,
                               RemovalReason reason) {
  // Label, bound texts and box come from the object as read, the rest from the working copy: an
  // object renamed from a to b and then dropped as a duplicate is recorded with both names.
  RemovedObject r;
  r.position = object.position;
  r.reason = reason;
  r.has_label = read.label.has_value();
  if (r.has_label) r.label = *read.label;
  if (object.label) r.label_when_removed = *object.label;
  for (int k = 0; k < 4; ++k) r.bounds[k] = read.box_texts[k];
  r.box = read.box;
  // The extent is filled by the invalid rule, so an object that an earlier rule such as classes
  // removes has not been measured.
  r.measured = object.measured;
  r.width = object.extent.width;
  r.height = object.extent.height;
  r.duplicate_of = object.duplicate_of;
  r.overlap = object.overlap;
  return r;
}

// Removes `object` (read as `read`) for `reason`: its edit, its count and,
// where removals are kept, its record.
void remove_object(const SampleObject& read, const JudgedObject& object,
                   RemovalReason reason, RunCounters* counts,
                   Removals* removals, EditList* edits) {
  if (removals != nullptr) {
    removals->removed.push_back(describe_removed(read, object, reason));
  }
  // Edits address an object by its index in sample.objects, while records and messages give its
  // position.
  edits->remove(object.index, reason);
  ++counts->removed(reason);
}

// The edits of the changes the rules made to a kept object.
void add_changes(const std::vector<ChangedObject>& changes,
                 const JudgedObject& object, EditList* edits) {
  for (const ChangedObject& change : changes) {
    if (change.change == ChangeKind::renamed) {
      edits->rename(object.index, change.to);
      continue;
    }
    // All four bounds are passed, and bounds_moved tells which of them clipping moved, bit k for
    // bound k: a box clipped at xmin and xmax has the mask 1 + 4 = 5.
    Box box{};
    for (int k = 0; k < 4; ++k) box[k] = object.bounds[k];
    edits->set_bounds(object.index, change.bounds_moved, box);
  }
}

}  // namespace

Status judge_sample(const Sample& sample, ImageSize size,
                    const RuleOptions& options, RunCounters* counters,
                    Removals* removals, EditList* edits) {
  // Picks the active rules once, keeping the order of kRules. That order matters: renaming comes
  // before the class filter, clipping before measuring, and duplicates last, so that a box another
  // rule removes is never the one a duplicate is held against.
  const Rule* rules[kRuleCount];
  size_t rule_count = 0;
  for (size_t k = 0; k < kRuleCount; ++k) {
    if (kRules[k].is_on(options)) rules[rule_count++] = &kRules[k];
  }

  // Counting goes here first, so that the failing returns below leave the caller's counters as
  // they were.
  RunCounters counts;
  RuleState state{options, size, sample, &counts, {}, {}, {}};
  const std::vector<SampleObject>& objects = sample.objects;
  if (removals != nullptr) {
    removals->objects = objects.size();
    removals->removed.clear();
    removals->changed.clear();
    removals->unclipped = options.clip && !size.known();
  }
  if (options.clip && !size.known()) counts.unclipped_files = 1;
  for (size_t k = 0; k < objects.size(); ++k) {
    JudgedObject object;
    object.index = k;
    object.position = objects[k].position;
    if (objects[k].label) object.label = *objects[k].label;
    for (int b = 0; b < 4; ++b) object.bounds[b] = objects[k].box[b];
    // Drops what the previous object left, since a removed object skips the code that uses its
    // pending changes.
    state.pending.clear();
    const Rule* removed_by = nullptr;
    // A fault found on reading settles the object before any rule sees it, so it is neither
    // counted under other_classes nor kept for comparison with later boxes.
    if (objects[k].fault) {
      object.measured = false;
      remove_object(objects[k], object, *objects[k].fault, &counts, removals,
                    edits);
      continue;
    }
    for (size_t r = 0; r < rule_count && removed_by == nullptr; ++r) {
      switch (rules[r]->judge(&state, &object)) {
        case Judgement::keep:
          break;
        case Judgement::remove:
          removed_by = rules[r];
          break;
        case Judgement::fail:
          return Status::BadContent(
              sample.path, object_prefix(object.position) + state.error);
      }
    }
    if (removed_by != nullptr) {
      // The reason can be dereferenced because each rule in kRules that returns remove has one;
      // rename has none and only ever keeps. A new rule that removes must bring a reason.
      remove_object(objects[k], object, *removed_by->reason, &counts, removals,
                    edits);
      continue;
    }
    if (state.pending.empty()) continue;
    add_changes(state.pending, object, edits);
    for (ChangedObject& change : state.pending) {
      ++counts.changed_objects[index_of(change.change)];
      // Moved last, once add_changes and the count have read the change.
      if (removals != nullptr) removals->changed.push_back(std::move(change));
    }
  }
  if (!sample.unreadable.ok()) return sample.unreadable;
  for (size_t k = 0; k < kReasonCount; ++k) {
    counts.removed_files[k] = counts.removed_objects[k] > 0 ? 1 : 0;
  }
  // Turns object counts into file counts: three clipped objects in this sample make changed_files
  // 1, not 3.
  for (size_t k = 0; k < kChangeCount; ++k) {
    counts.changed_files[k] = counts.changed_objects[k] > 0 ? 1 : 0;
  }
  *counters += counts;
  return Status();
}

}  // namespace annosift
