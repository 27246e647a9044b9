/*
 * Checks the stem rule and the name built from a stem on literal text, with no files involved.
 */
#include "base/layout.h"

#include <gtest/gtest.h>

namespace annosift {
namespace {

// Only the last dot cuts: "a..b" has it at 2, which leaves "a.".
TEST(SplitStem, DropsOnlyTheLastExtension) {
  const struct {
    const char* name;
    const char* stem;
  } cases[] = {
      {"img1.xml", "img1"},
      {"img1.XML", "img1"},
      {"a.b.xml", "a.b"},
      {"notes", "notes"},
      {".hidden", ".hidden"},
      {"x.", "x"},
      {"..x", "..x"},
      {"...", "..."},
      {".a.b", ".a"},
      {"a..b", "a."},
      {"readme.txt", "readme"},
      {"", ""},
      {"sp ace.x ml", "sp ace"},
      {"..x.y", "..x"},
  };
  for (const auto& c : cases) {
    // The view compares with c.stem by characters, not by pointer.
    EXPECT_EQ(split_stem(c.name), c.stem) << "name: " << c.name;
  }
}

TEST(EntryNames, AnnotationAddsItsExtensionToTheStem) {
  EXPECT_EQ(annotation_name("a.b"), "a.b.xml");
  EXPECT_EQ(annotation_name(""), ".xml");
}

}  // namespace
}  // namespace annosift
