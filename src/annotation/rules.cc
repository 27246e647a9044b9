#include "annotation/rules.h"

#include <algorithm>

#include "sample/coordinate.h"

namespace annosift {
namespace {

// These index the bounds arrays and bound_ids and give each bound its bit in bounds_moved, so the
// order must stay that of JudgedObject.
enum Bound { kXmin, kYmin, kXmax, kYmax };

bool always(const RuleOptions&) { return true; }

// --- rename ---------------------------------------------------------------

bool renames(const RuleOptions& options) { return !options.rename.empty(); }

Judgement rename_object(RuleState* state, JudgedObject* object) {
  if (!object->label) return Judgement::keep;
  const auto it = state->options.rename.find(*object->label);
  if (it == state->options.rename.end()) return Judgement::keep;
  ChangedObject& change = state->pending.emplace_back();
  change.position = object->position;
  change.change = ChangeKind::renamed;
  change.from = *object->label;
  change.to = it->second;
  object->label = it->second;
  return Judgement::keep;
}

// --- classes --------------------------------------------------------------

bool keeps_classes(const RuleOptions& options) { return options.keep_classes; }

// An object without a name is in no class; only named ones are counted by
// name.
Judgement keep_listed_class(RuleState* state, JudgedObject* object) {
  if (object->label) {
    const std::string_view label = *object->label;
    if (state->options.classes.contains(label)) return Judgement::keep;
    auto& other = state->counts->other_classes;
    const auto it = other.find(label);
    if (it != other.end())
      ++it->second;
    else
      other.emplace(std::string(label), 1);
  }
  return Judgement::remove;
}

// --- clip -----------------------------------------------------------------

bool clips(const RuleOptions& options) { return options.clip; }

// VOC's bounds are 1-based pixel indices, both ends included: the image's
// pixels run from 1 to its width and from 1 to its height, which is also
// what the exports read them as. A box lies wholly outside when both bounds
// of an axis lie before its first pixel or both past its last. NaN lies
// beyond no edge.
bool is_outside(const double b[4], const ImageSize& size) {
  return (b[kXmin] < 1 && b[kXmax] < 1) || (b[kYmin] < 1 && b[kYmax] < 1) ||
         (b[kXmin] > size.width && b[kXmax] > size.width) ||
         (b[kYmin] > size.height && b[kYmax] > size.height);
}

// Without a known size the object stays as it is; the filter records that
// the annotation was left unclipped.
Judgement clip_box(RuleState* state, JudgedObject* object) {
  if (!state->size.known()) return Judgement::keep;
  double* b = object->bounds;
  if (is_outside(b, state->size)) return Judgement::remove;
  const double edge[4] = {1, 1, state->size.width, state->size.height};
  const bool moved[4] = {
      b[kXmin]<edge[kXmin], b[kYmin]<edge[kYmin], b[kXmax]> edge[kXmax],
               b[kYmax]>
          edge[kYmax]};
  ChangedObject* change = nullptr;
  for (int k = 0; k < 4; ++k) {
    if (!moved[k]) continue;
    if (change == nullptr) {
      change = &state->pending.emplace_back();
      change->position = object->position;
      change->change = ChangeKind::clipped;
    }
    change->bounds_moved |= 1u << k;
    change->bounds_from[k] = state->sample.objects[object->index].box_texts[k];
    change->bounds_to[k] = whole_text(edge[k]);
    b[k] = edge[k];
  }
  return Judgement::keep;
}

// --- edges ----------------------------------------------------------------

bool leaves_edges_unclipped(const RuleOptions& options) {
  return !options.clip;
}

// A box of a format whose boxes lie within their image (Sample::edges_bind)
// that reaches past an edge by more than a millionth of the image's side:
// within that margin it is inside, as rounding left it. Without a known
// size the object stays as it is.
Judgement keep_within_edges(RuleState* state, JudgedObject* object) {
  if (!state->sample.edges_bind || !state->size.known()) {
    return Judgement::keep;
  }
  const double* b = object->bounds;
  const double width = state->size.width;
  const double height = state->size.height;
  const double x_margin = width * 1e-6;
  const double y_margin = height * 1e-6;
  const bool inside = b[kXmin] >= 1 - x_margin && b[kYmin] >= 1 - y_margin &&
                      b[kXmax] <= width + x_margin &&
                      b[kYmax] <= height + y_margin;
  return inside ? Judgement::keep : Judgement::remove;
}

// --- invalid --------------------------------------------------------------

Judgement keep_measurable(RuleState* state, JudgedObject* object) {
  const double* b = object->bounds;
  if (!measure_box(b[kXmin], b[kYmin], b[kXmax], b[kYmax], &object->extent,
                   &state->error)) {
    return Judgement::fail;
  }
  // Set before the verdict, so an object removed here as invalid still counts as measured.
  object->measured = true;
  return object->extent.width > 0 && object->extent.height > 0
             ? Judgement::keep
             : Judgement::remove;
}

// --- min-size -------------------------------------------------------------

bool has_min_size(const RuleOptions& options) { return options.min_size > 1; }

Judgement keep_large_enough(RuleState* state, JudgedObject* object) {
  // min_size <= 2^53 converts exactly.
  const double least = static_cast<double>(state->options.min_size);
  return object->extent.width < least || object->extent.height < least
             ? Judgement::remove
             : Judgement::keep;
}

// --- shape ----------------------------------------------------------------

bool limits_shape(const RuleOptions& options) { return options.shape; }

Judgement keep_moderate_shape(RuleState* state, JudgedObject* object) {
  return is_extreme(object->extent, state->options.max_aspect)
             ? Judgement::remove
             : Judgement::keep;
}

// --- duplicates -----------------------------------------------------------

bool dedupes(const RuleOptions& options) { return options.dedupe; }

// The earlier kept objects have their renamed labels.
Judgement keep_unique(RuleState* state, JudgedObject* object) {
  for (const KeptBox& kept : state->kept) {
    if (kept.label == object->label &&
        overlaps_at_least(kept.bounds, object->bounds,
                          state->options.dedupe_iou)) {
      object->duplicate_of = kept.position;
      object->overlap = overlap_of(kept.bounds, object->bounds);
      return Judgement::remove;
    }
  }
  KeptBox& box = state->kept.emplace_back();
  box.position = object->position;
  box.label = object->label;
  std::copy(object->bounds, object->bounds + 4, box.bounds);
  return Judgement::keep;
}

}  // namespace

const Rule kRules[] = {
    {"rename", "--rename", renames, rename_object, std::nullopt,
     ChangeKind::renamed},
    {"classes", "--classes", keeps_classes, keep_listed_class,
     RemovalReason::class_name, std::nullopt},
    {"clip", "--clip", clips, clip_box, RemovalReason::outside,
     ChangeKind::clipped},
    {"edges", "", leaves_edges_unclipped, keep_within_edges,
     RemovalReason::outside, std::nullopt},
    {"invalid", "", always, keep_measurable, RemovalReason::invalid,
     std::nullopt},
    {"min-size", "--min-size", has_min_size, keep_large_enough,
     RemovalReason::too_small, std::nullopt},
    {"shape", "--max-aspect", limits_shape, keep_moderate_shape,
     RemovalReason::extreme_aspect, std::nullopt},
    {"duplicates", "--dedupe", dedupes, keep_unique, RemovalReason::duplicate,
     std::nullopt},
};
const size_t kRuleCount = std::size(kRules);

}  // namespace annosift
