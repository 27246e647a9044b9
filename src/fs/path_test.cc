/*
 * Checks the path functions on plain strings, so no file or directory has to exist. The cases
 * dwell on the edges: empty parts, the root, and doubled or trailing slashes.
 */
#include "fs/path.h"

#include <gtest/gtest.h>

namespace annosift {
namespace {

TEST(PathJoin, PutsOneSeparatorBetween) {
  EXPECT_EQ(path_join("in", "Annotations"), "in/Annotations");
  EXPECT_EQ(path_join("in/", "Annotations"), "in/Annotations");
  EXPECT_EQ(path_join("", "a.jpg"), "a.jpg");
  EXPECT_EQ(path_join("/", "a"), "/a");
  // Only the last character of the first part is examined, so the slashes it already has stay as
  // they are.
  EXPECT_EQ(path_join("in//", "a"), "in//a");
}

TEST(BaseName, IsWhatFollowsTheLastSeparator) {
  EXPECT_EQ(base_name("out/JPEGImages/a.jpg"), "a.jpg");
  EXPECT_EQ(base_name("a.jpg"), "a.jpg");
  EXPECT_EQ(base_name("/a"), "a");
  // The slash is the last character, so nothing is left after it.
  EXPECT_EQ(base_name("dir/"), "");
}

TEST(ParentDir, IsWhatComesBeforeTheLastSlash) {
  EXPECT_EQ(parent_dir("out/Annotations/a.xml"), "out/Annotations");
  EXPECT_EQ(parent_dir("report.jsonl"), ".");
  EXPECT_EQ(parent_dir("/report.jsonl"), "/");
  EXPECT_EQ(parent_dir("./r"), ".");
}

}  // namespace
// The page links images through these: nested, sibling and shared
// directories, the root itself, and components that only share a prefix.
TEST(RelativeDir, ClimbsToTheCommonAncestorAndDescends) {
  // From "/w/a/b/page" to "/w/voc/in" only "w" is shared: the three components left to climb give
  // three "../", then "voc/in/" follows.
  const struct {
    const char* from;
    const char* to;
    const char* rel;
  } cases[] = {
      {"/w/data", "/w/data", ""},
      {"/w/data", "/w/data/out", "out/"},
      {"/w/data/out/pages", "/w/data", "../../"},
      {"/w/page", "/w/voc", "../voc/"},
      {"/w/a/b/page", "/w/voc/in", "../../../voc/in/"},
      {"/w/ab", "/w/a", "../a/"},
      {"/", "/w/voc", "w/voc/"},
      {"/w/voc", "/", "../../"},
      {"/w//page/", "/w/voc", "../voc/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relative_dir(c.from, c.to), c.rel) << c.from << " -> " << c.to;
  }
}

}  // namespace annosift
