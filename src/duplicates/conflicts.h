#pragma once

#include <string>
#include <vector>

namespace annosift {

// An object as the comparison of copies sees it: its label and its box.
struct LabelledBox {
  std::string label;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

// What differs between the annotations of copies of one image.
struct Conflict {
  bool labels = false;  // the labels differ (as a multiset: how many of each)
  bool boxes = false;   // the labels agree, but the boxes do not match
  bool any() const { return labels || boxes; }
};

// Boxes of the same label match when they overlap by at least this much
// (intersection over union): a pixel or two of difference on a box of a
// few dozen pixels, not another object.
constexpr double kMatchingOverlap = 0.9;

// Compares every annotation with the first. Two annotations agree when
// they hold the same labels the same number of times and their boxes can
// be paired, label by label, each pair overlapping by kMatchingOverlap
// (paired greedily, the best overlap first).
Conflict compare_annotations(
    const std::vector<std::vector<LabelledBox>>& annotations);

}  // namespace annosift
