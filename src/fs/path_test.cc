#include "fs/path.h"

#include <gtest/gtest.h>

namespace annosift {
namespace {

TEST(PathJoin, PutsOneSeparatorBetween) {
  EXPECT_EQ(path_join("in", "Annotations"), "in/Annotations");
  EXPECT_EQ(path_join("in/", "Annotations"), "in/Annotations");
  EXPECT_EQ(path_join("", "a.jpg"), "a.jpg");
  EXPECT_EQ(path_join("/", "a"), "/a");
  EXPECT_EQ(path_join("in//", "a"), "in//a");
}

TEST(BaseName, IsWhatFollowsTheLastSeparator) {
  EXPECT_EQ(base_name("out/JPEGImages/a.jpg"), "a.jpg");
  EXPECT_EQ(base_name("a.jpg"), "a.jpg");
  EXPECT_EQ(base_name("/a"), "a");
  EXPECT_EQ(base_name("dir/"), "");
}

TEST(ParentDir, IsWhatComesBeforeTheLastSlash) {
  EXPECT_EQ(parent_dir("out/Annotations/a.xml"), "out/Annotations");
  EXPECT_EQ(parent_dir("report.jsonl"), ".");
  EXPECT_EQ(parent_dir("/report.jsonl"), "/");
  EXPECT_EQ(parent_dir("./r"), ".");
}

}  // namespace
}  // namespace annosift
