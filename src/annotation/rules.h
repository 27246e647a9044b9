#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "annotation/classify.h"
#include "annotation/overlap.h"
#include "base/removal.h"
#include "base/run_counters.h"
#include "sample/sample.h"

namespace annosift {

// What the rules are asked to do. The defaults are the plain run: only
// boxes with no whole-pixel width or height, and boxes at least six times
// as wide as high or as high as wide, are removed.
struct RuleOptions {
  std::map<std::string, std::string, std::less<>> rename;  // old -> new name
  bool keep_classes = false;  // remove objects whose name is not in `classes`
  std::set<std::string, std::less<>> classes;
  std::vector<std::string> class_order;  // the classes, in the order given
  bool clip = false;      // move bounds outside the image onto its edge
  uint64_t min_size = 1;  // least whole-pixel width and height, <= 2^53
  bool shape = true;      // remove boxes of extreme shape, as `max_aspect` says
  AspectLimit max_aspect;
  bool dedupe = false;      // remove objects that overlap an earlier one by
  OverlapLimit dedupe_iou;  // at least this intersection over union

  bool operator==(const RuleOptions&) const = default;
};

// One object while the rules judge it.
struct JudgedObject {
  size_t index = 0;       // in Sample::objects
  uint64_t position = 0;  // from 1, among the sample's objects
  // Its label, once renamed; none where the object has none.
  std::optional<std::string_view> label;
  double bounds[4] = {};  // xmin, ymin, xmax, ymax, once clipped
  bool measured = false;  // `extent` holds the box's extents
  WholeExtent extent;
  // Set by the duplicate rule when it removes the object: the position of
  // the kept object it duplicates and their intersection over union.
  uint64_t duplicate_of = 0;
  double overlap = 0;
};

// An object kept so far in one sample, for the duplicate rule.
struct KeptBox {
  uint64_t position = 0;
  std::optional<std::string_view> label;
  double bounds[4] = {};
};

// What the rules share while they judge the objects of one sample.
struct RuleState {
  const RuleOptions& options;
  ImageSize size;
  const Sample& sample;
  RunCounters* counts;                 // the sample's own
  std::vector<ChangedObject> pending;  // changes to the object being judged
  std::vector<KeptBox> kept;           // with the duplicate rule
  std::string error;                   // why a rule failed
};

enum class Judgement { keep, remove, fail };

// One rule of the filter. A rule that removes an object removes it for
// `reason`; a rule that changes it adds a ChangedObject of kind `change` to
// state.pending, which becomes an edit when the object is kept.
struct Rule {
  const char* name;    // as the documentation names it
  const char* option;  // the option that governs it; "" when always on
  bool (*is_on)(const RuleOptions&);
  Judgement (*judge)(RuleState* state, JudgedObject* object);
  std::optional<RemovalReason> reason;
  std::optional<ChangeKind> change;
};

// Every rule, in the order each object meets them: rename, classes, clip,
// edges (on without clip; it judges only samples whose edges bind), invalid
// (always on), min-size, shape, duplicates. An object leaves at the
// first rule that removes it or fails.
extern const Rule kRules[];
extern const size_t kRuleCount;

}  // namespace annosift
