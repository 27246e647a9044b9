/*
 * Checks the two ways a set of classes comes about, from labels as they are met and from a given
 * list, and that names() and final_positions() agree on the order in each. Refused labels and
 * refused lists must leave what was there before unchanged.
 */
#include "export/export_classes.h"

#include <gtest/gtest.h>

namespace annosift {
namespace {

// 999 is far above the numbers these tests hand out, so it would show if number() returned true
// without setting n.
uint32_t number(ExportClasses& classes, std::string_view label) {
  uint32_t n = 999;
  EXPECT_TRUE(classes.number(label, &n)) << label;
  return n;
}

TEST(ExportClasses, LabelsMetAreNumberedWhenMetAndPlacedInByteOrder) {
  ExportClasses classes;
  EXPECT_EQ(number(classes, "person"), 0u);
  EXPECT_EQ(number(classes, "car"), 1u);
  EXPECT_EQ(number(classes, "person"), 0u);
  // Bytes above 0x7f sort after ASCII, upper case before lower.
  EXPECT_EQ(number(classes, "\xc3\xa9t\xc3\xa9"), 2u);
  EXPECT_EQ(number(classes, "Zebra"), 3u);
  EXPECT_EQ(number(classes, "car"), 1u);
  EXPECT_EQ(classes.names(), (std::vector<std::string>{"Zebra", "car", "person",
                                                       "\xc3\xa9t\xc3\xa9"}));
  // Indexed by provisional number: person (0) is at place 2, car (1) at 1, the accented word (2)
  // at 3 and Zebra (3) at 0.
  EXPECT_EQ(classes.final_positions(), (std::vector<uint32_t>{2, 1, 3, 0}));
}

TEST(ExportClasses, NoLabelsMeansNoClasses) {
  const ExportClasses classes;
  EXPECT_TRUE(classes.names().empty());
  EXPECT_TRUE(classes.final_positions().empty());
}

TEST(ExportClasses, AGivenListKeepsItsOrderAndRefusesOtherLabels) {
  ExportClasses classes;
  ASSERT_TRUE(ExportClasses::FromList({"person", "car", "bus"}, &classes).ok());
  // Asked for first, yet numbered 2: the list sets the number, not the order of meeting.
  EXPECT_EQ(number(classes, "bus"), 2u);
  EXPECT_EQ(number(classes, "person"), 0u);
  uint32_t n = 999;
  EXPECT_FALSE(classes.number("dog", &n));
  // Differs from a listed name in case alone, and that is enough to refuse it.
  EXPECT_FALSE(classes.number("Person", &n));
  EXPECT_EQ(n, 999u);
  // Classes of the list that no object has are classes still.
  EXPECT_EQ(classes.names(),
            (std::vector<std::string>{"person", "car", "bus"}));
  EXPECT_EQ(classes.final_positions(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST(ExportClasses, RefusesAListWithAnEmptyABrokenOrATwiceGivenName) {
  const struct {
    std::vector<std::string> names;
    const char* cause;
  } cases[] = {
      {{"a", "", "b"}, "an empty name"},
      {{"a", "b\nc"}, "'b\nc' holds a line break"},
      {{"a\r"}, "'a\r' holds a line break"},
      {{"a", "b", "a"}, "'a' is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    ExportClasses classes;
    // Starts from a valid list, so that the last check can tell "unchanged" from "emptied". In the
    // fourth case "a" and "b" are accepted before the second "a" fails, and neither may show.
    ASSERT_TRUE(ExportClasses::FromList({"kept"}, &classes).ok());
    const Status s = ExportClasses::FromList(c.names, &classes);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.path(), "--classes");
    EXPECT_EQ(s.cause(), c.cause);
    EXPECT_EQ(classes.names(), std::vector<std::string>{"kept"});
  }
}

}  // namespace
}  // namespace annosift
