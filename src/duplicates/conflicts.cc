/*
 * Tells whether the copies of one image carry the same annotations, with the first copy as the
 * reference. Label lists are compared first, and boxes are paired by overlap only where the labels
 * agree. The flags add up over the copies, so one result can report both kinds of difference.
 */
#include "duplicates/conflicts.h"

#include <algorithm>
#include <tuple>

namespace annosift {
namespace {

double overlap(const LabelledBox& a, const LabelledBox& b) {
  double w = std::min(a.xmax, b.xmax) - std::max(a.xmin, b.xmin);
  double h = std::min(a.ymax, b.ymax) - std::max(a.ymin, b.ymin);
  // Without a shared area the result is 1 for identical boxes and 0 otherwise. This lets equal
  // empty boxes match and keeps 0 / 0 out of the division below.
  if (w <= 0 || h <= 0)
    return a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax &&
           a.ymax == b.ymax;
  double both = w * h;
  double area_a = (a.xmax - a.xmin) * (a.ymax - a.ymin);
  double area_b = (b.xmax - b.xmin) * (b.ymax - b.ymin);
  return both / (area_a + area_b - both);
}

std::vector<std::string> labels_of(const std::vector<LabelledBox>& boxes) {
  std::vector<std::string> labels;
  for (const LabelledBox& b : boxes) labels.push_back(b.label);
  std::sort(labels.begin(), labels.end());
  return labels;
}

// Whether the boxes of `a` and `b`, whose labels agree, pair up.
bool boxes_pair_up(const std::vector<LabelledBox>& a,
                   const std::vector<LabelledBox>& b) {
  // Every pair of the same label, the best overlap first.
  std::vector<std::tuple<double, size_t, size_t>> pairs;
  for (size_t i = 0; i < a.size(); i++) {
    for (size_t j = 0; j < b.size(); j++) {
      if (a[i].label == b[j].label)
        pairs.emplace_back(overlap(a[i], b[j]), i, j);
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) {
    return std::get<0>(x) > std::get<0>(y);
  });
  std::vector<bool> used_a(a.size()), used_b(b.size());
  size_t paired = 0;
  for (auto [o, i, j] : pairs) {
    // The pairs are sorted downwards, so no later one can reach the threshold.
    if (o < kMatchingOverlap) break;
    if (used_a[i] || used_b[j]) continue;
    used_a[i] = used_b[j] = true;
    paired++;
  }
  // Agreeing labels imply equally many boxes, so pairing all of `a` uses up `b` too.
  return paired == a.size();
}

}  // namespace

Conflict compare_annotations(
    const std::vector<std::vector<LabelledBox>>& annotations) {
  Conflict conflict;
  if (annotations.empty()) return conflict;
  const std::vector<std::string> first = labels_of(annotations[0]);
  for (size_t k = 1; k < annotations.size(); k++) {
    if (labels_of(annotations[k]) != first) {
      conflict.labels = true;
    } else if (!boxes_pair_up(annotations[0], annotations[k])) {
      conflict.boxes = true;
    }
  }
  return conflict;
}

}  // namespace annosift
