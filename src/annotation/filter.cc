#include "annotation/filter.h"

#include "sample/coordinate.h"
#include "xml/xml_parser.h"

namespace annosift {
namespace {

constexpr const char* kCoordinateTags[4] = {"xmin", "ymin", "xmax", "ymax"};

std::string object_prefix(size_t n) {
  return "object " + std::to_string(n) + ": ";
}

// Finds the name and the four bounds of object->id, number
// object->position, and reads the bounds.
Status read_object(const Document& tree, const std::string& path,
                   JudgedObject* object) {
  const size_t n = object->position;
  const Document::Id box = tree.find(object->id, "bndbox");
  if (box == Document::kNone) {
    return Status::BadContent(path, object_prefix(n) + "no bndbox");
  }
  for (int k = 0; k < 4; ++k) {
    const Document::Id coord = tree.find(box, kCoordinateTags[k]);
    if (coord == Document::kNone) {
      return Status::BadContent(
          path, object_prefix(n) + "bndbox has no " + kCoordinateTags[k]);
    }
    const std::string_view text = tree.text(coord);
    if (!parse_coordinate(text, &object->bounds[k])) {
      return Status::BadContent(path, object_prefix(n) + kCoordinateTags[k] +
                                          ": not a number: '" +
                                          std::string(text) + "'");
    }
    object->bound_ids[k] = coord;
  }
  object->name = tree.find(object->id, "name");
  if (object->name != Document::kNone) object->label = tree.text(object->name);
  return Status();
}

// What `object` looked like in the file when it was removed.
RemovedObject describe_removed(const Document& tree, const JudgedObject& object,
                               RemovalReason reason) {
  RemovedObject r;
  r.position = object.position;
  r.reason = reason;
  r.has_label = object.name != Document::kNone;
  if (r.has_label) r.label = tree.text(object.name);
  for (int k = 0; k < 4; ++k) r.bounds[k] = tree.text(object.bound_ids[k]);
  r.measured = object.measured;
  r.width = object.extent.width;
  r.height = object.extent.height;
  return r;
}

// Writes the changes the rules made to a kept object into the tree.
void apply_changes(const std::vector<ChangedObject>& changes,
                   const JudgedObject& object, Document* tree) {
  for (const ChangedObject& change : changes) {
    if (change.change == ChangeKind::renamed) {
      tree->set_text(object.name, change.to);
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      if (change.bounds_moved & (1u << k)) {
        tree->set_text(object.bound_ids[k], change.bounds_to[k]);
      }
    }
  }
}

}  // namespace

Status filter_annotation(Disk& disk, const std::string& xml_in_file,
                         RunCounters* counters, Document* tree,
                         Removals* removals, const RuleOptions& options) {
  Status s = parse_xml_file(disk, xml_in_file, tree);
  if (!s.ok()) return s;
  const ImageSize size = options.clip ? annotation_size(*tree) : ImageSize();
  return judge_objects(tree, size, options, xml_in_file, counters, removals);
}

Status judge_objects(Document* tree, ImageSize size, const RuleOptions& options,
                     const std::string& path, RunCounters* counters,
                     Removals* removals) {
  const Rule* rules[kRuleCount];
  size_t rule_count = 0;
  for (size_t k = 0; k < kRuleCount; ++k) {
    if (kRules[k].is_on(options)) rules[rule_count++] = &kRules[k];
  }

  const Document::Id root = tree->root();
  RunCounters counts;
  RuleState state{options, size, *tree, &counts, {}, {}, {}};
  const std::vector<Document::Id> objects = tree->find_all(root, "object");
  if (removals != nullptr) {
    removals->objects = objects.size();
    removals->removed.clear();
    removals->changed.clear();
    removals->unclipped = options.clip && !size.known();
  }
  if (options.clip && !size.known()) counts.unclipped_files = 1;
  for (size_t k = 0; k < objects.size(); ++k) {
    JudgedObject object;
    object.id = objects[k];
    object.position = k + 1;
    Status s = read_object(*tree, path, &object);
    if (!s.ok()) return s;
    state.pending.clear();
    const Rule* removed_by = nullptr;
    for (size_t r = 0; r < rule_count && removed_by == nullptr; ++r) {
      switch (rules[r]->judge(&state, &object)) {
        case Judgement::keep:
          break;
        case Judgement::remove:
          removed_by = rules[r];
          break;
        case Judgement::fail:
          return Status::BadContent(path, object_prefix(k + 1) + state.error);
      }
    }
    if (removed_by != nullptr) {
      const RemovalReason reason = *removed_by->reason;
      if (removals != nullptr) {
        removals->removed.push_back(describe_removed(*tree, object, reason));
      }
      tree->remove(root, object.id);
      ++counts.removed(reason);
      continue;
    }
    if (state.pending.empty()) continue;
    apply_changes(state.pending, object, tree);
    for (ChangedObject& change : state.pending) {
      ++counts.changed_objects[index_of(change.change)];
      if (removals != nullptr) removals->changed.push_back(std::move(change));
    }
  }
  for (size_t k = 0; k < kReasonCount; ++k) {
    counts.removed_files[k] = counts.removed_objects[k] > 0 ? 1 : 0;
  }
  for (size_t k = 0; k < kChangeCount; ++k) {
    counts.changed_files[k] = counts.changed_objects[k] > 0 ? 1 : 0;
  }
  *counters += counts;
  return Status();
}

bool keeps_objects(const Document& tree) {
  return tree.find(tree.root(), "object") != Document::kNone;
}

}  // namespace annosift
