/*
 * Checks paired_image() against a scratch directory: which extension wins, and which stems find
 * nothing.
 */
#include "image/pairing.h"

#include <gtest/gtest.h>

#include "testing/scratch_dir.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

TEST(PairedImage, TakesTheFirstExtensionThatExists) {
  ScratchDir dir;
  write_file(dir / "a.png", "");
  write_file(dir / "a.jpeg", "");
  make_dirs_or_die(dir / "d.jpg");  // anything that exists pairs
  write_file(dir / "c.JPG", "");
  const std::vector<std::string> exts = {".jpg", ".jpeg", ".png"};
  // "c" finds nothing because c.JPG differs from c.jpg in case, and "a." because its dot is kept,
  // giving "a..jpg".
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
  // With the order turned round, a.png wins over a.jpeg.
  EXPECT_EQ(paired_image(disk, dir.path(), "a", {".png", ".jpeg"}), "a.png");
  EXPECT_EQ(paired_image(disk, dir.path(), "a", {".jpg"}), "");
}

}  // namespace
}  // namespace annosift
