/*
 * Runs compare_annotations over a table of copies and checks both flags and any() for each case.
 */
#include "duplicates/conflicts.h"

#include <gtest/gtest.h>

namespace annosift {
namespace {

// Against kCar (area 5000), kCarNudged shares 99 x 50 = 4950 of a union of 5099, about 0.97, and
// matches; kCarMoved shares 4000 of 6000, about 0.67, and does not. kDog has kCar's box, so only
// its label can differ.
const LabelledBox kCar{"car", 10, 10, 110, 60};
const LabelledBox kCarNudged{"car", 11, 10, 110, 61};  // a pixel off twice
const LabelledBox kCarMoved{"car", 30, 10, 130, 60};   // 20 pixels over
const LabelledBox kDog{"dog", 10, 10, 110, 60};
const LabelledBox kPoint{"car", 5, 5, 5, 5};  // an empty box

TEST(CompareAnnotationsTest, SaysWhatDiffersBetweenCopies) {
  struct Case {
    const char* what;
    std::vector<std::vector<LabelledBox>> annotations;
    bool labels, boxes;
  };
  // In "two boxes of a label, one moved" kCar pairs with one of the two equal boxes, which leaves
  // kCarMoved only 0.67 with the other.
  const Case cases[] = {
      {"one annotation", {{kCar, kDog}}, false, false},
      {"the same objects in another order",
       {{kCar, kDog}, {kDog, kCar}},
       false,
       false},
      {"a box a pixel off", {{kCar, kDog}, {kDog, kCarNudged}}, false, false},
      {"no objects in either", {{}, {}}, false, false},
      {"the same empty box", {{kPoint}, {kPoint}}, false, false},
      {"another label", {{kCar}, {kDog}}, true, false},
      {"one object more", {{kCar}, {kCar, kCar}}, true, false},
      {"an object missing", {{kCar, kDog}, {kDog}}, true, false},
      {"a box moved", {{kCar, kDog}, {kCarMoved, kDog}}, false, true},
      {"two boxes of a label, one moved",
       {{kCar, kCarMoved}, {kCar, kCar}},
       false,
       true},
      {"the third copy differs", {{kCar}, {kCar}, {kDog}}, true, false},
  };
  for (const Case& c : cases) {
    Conflict conflict = compare_annotations(c.annotations);
    EXPECT_EQ(conflict.labels, c.labels) << c.what;
    EXPECT_EQ(conflict.boxes, c.boxes) << c.what;
    EXPECT_EQ(conflict.any(), c.labels || c.boxes) << c.what;
  }
}

}  // namespace
}  // namespace annosift
