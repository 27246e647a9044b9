/*
 * Tests how labels become class numbers, names and places, and which labels are refused. The
 * numbering tests feed labels to an ExportClasses and then check names() and final_positions(),
 * which have to describe the same order. The list tests build the object through FromList() first,
 * while the last test calls unlisted_why() and quoted_label() directly.
 */
#include "export/export_classes.h"

#include <gtest/gtest.h>

namespace annosift {
namespace {

// Starts from 999, a number no test here reaches, so a call that returns true without setting the
// number shows up as a wrong value.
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
  // Indexed by provisional number: person (0) comes third in byte order, car (1) second, the
  // accented label (2) last and Zebra (3) first, hence 2, 1, 3, 0.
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
  EXPECT_EQ(number(classes, "bus"), 2u);
  EXPECT_EQ(number(classes, "person"), 0u);
  uint32_t n = 999;
  EXPECT_FALSE(classes.number("dog", &n));
  // Labels are matched byte for byte, so a listed name in another case is another label.
  EXPECT_FALSE(classes.number("Person", &n));
  // Still the starting value: a refused label must not write to the output.
  EXPECT_EQ(n, 999u);
  // Classes of the list that no object has are classes still.
  EXPECT_EQ(classes.names(),
            (std::vector<std::string>{"person", "car", "bus"}));
  EXPECT_EQ(classes.final_positions(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST(ExportClasses, RefusesAListWithAnEmptyABrokenOrATwiceGivenName) {
  // One literal is split before its "b" because a hex escape takes every hex digit that follows
  // it, and b is one.
  const struct {
    std::vector<std::string> names;
    const char* cause;
  } cases[] = {
      {{"a", "", "b"}, "an empty name"},
      {{"a", "b\nc"}, "\"b\\nc\" holds a line break"},
      {{"a\r"}, "\"a\\r\" holds a line break"},
      {{"a\xe2\x80\xa8"
        "b"},
       "\"a\\u2028b\" holds a line break"},
      {{"a", "b", "a"}, "'a' is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    ExportClasses classes;
    // The object holds a list beforehand, so the names() check at the end can tell that a failed
    // FromList() left it unchanged.
    ASSERT_TRUE(ExportClasses::FromList({"kept"}, &classes).ok());
    const Status s = ExportClasses::FromList(c.names, &classes);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.path(), "--classes");
    EXPECT_EQ(s.cause(), c.cause);
    EXPECT_EQ(classes.names(), std::vector<std::string>{"kept"});
  }
}

TEST(ExportClasses, ALabelIsOneLineOfClassesTxtUnlessALineReaderSplitsIt) {
  // Control characters that do not end a line stay allowed, here tab, U+007F and U+0090. The last
  // label is U+FFFE, which has to be escaped in YAML but can stand in a line of classes.txt.
  const char* kept[] = {
      "dog",
      "\xc3\xa9t\xc3\xa9 \xe7\x8c\xab",
      "a \"b\": 'c' # d",
      " spaced ",
      "tab\tin",
      "del\x7f",
      "c1\xc2\x90",
      "nbsp\xc2\xa0",
      "\xef\xbf\xbe",
  };
  for (const char* label : kept) {
    SCOPED_TRACE(label);
    EXPECT_EQ(unlisted_why(label), nullptr);
  }
  const struct {
    const char* label;
    const char* why;
  } refused[] = {
      {"", "is empty"},
      {"a\nb", "holds a line break"},
      {"a\rb", "holds a line break"},
      {"a\vb", "holds a line break"},
      {"a\fb", "holds a line break"},
      {"a\x1c", "holds a line break"},
      {"a\x1d", "holds a line break"},
      {"\x1e"
       "b",
       "holds a line break"},
      {"next\xc2\x85line", "holds a line break"},
      {"line\xe2\x80\xa8sep", "holds a line break"},
      {"para\xe2\x80\xa9sep", "holds a line break"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    const char* why = unlisted_why(c.label);
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, c.why);
  }
  // A message names a label on one line, as data.yaml does.
  EXPECT_EQ(quoted_label("a\nb\"\xc2\x85\xe2\x80\xa9\x7f\xc3\xa9"),
            "\"a\\nb\\\"\\u0085\\u2029\\u007f\xc3\xa9\"");
}

}  // namespace
}  // namespace annosift
