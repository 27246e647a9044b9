/*
 * Checks the naming of dataset entries with tables of cases: stems and annotation names as plain
 * strings, image pairing against files made in a scratch directory.
 */
#include "driver/dataset.h"

#include <gtest/gtest.h>

#include "testing/scratch_dir.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

TEST(SplitStem, DropsOnlyTheLastExtension) {
  // Only the last dot counts, so "a..b" keeps one of its two; names made of dots alone, or with
  // dots only at the front, come back whole.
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
    EXPECT_EQ(split_stem(c.name), c.stem) << "name: " << c.name;
  }
}

TEST(EntryNames, AnnotationAddsItsExtensionToTheStem) {
  EXPECT_EQ(annotation_name("a.b"), "a.b.xml");
  EXPECT_EQ(annotation_name(""), ".xml");
}

TEST(PairedImage, TakesTheFirstExtensionThatExists) {
  ScratchDir dir;
  write_file(dir / "a.png", "");
  write_file(dir / "a.jpeg", "");
  make_dirs_or_die(dir / "d.jpg");  // anything that exists pairs
  write_file(dir / "c.JPG", "");
  // "a" exists as .png and .jpeg, so the answer shows that the order of this list decides. "c"
  // exists only as "c.JPG", which ".jpg" must not match.
  const std::vector<std::string> exts = {".jpg", ".jpeg", ".png"};
  const struct {
    const char* stem;
    const char* image;
  } cases[] = {
      {"a", "a.jpeg"}, {"d", "d.jpg"}, {"c", ""}, {"b", ""}, {"a.", ""},
  };
  TestDisk disk;
  for (const auto& c : cases) {
    EXPECT_EQ(paired_image(disk, dir.path(), c.stem, exts), c.image)
        << "stem: " << c.stem;
  }
  // The reverse order picks the other file.
  EXPECT_EQ(paired_image(disk, dir.path(), "a", {".png", ".jpeg"}), "a.png");
  EXPECT_EQ(paired_image(disk, dir.path(), "a", {".jpg"}), "");
}

}  // namespace
}  // namespace annosift
