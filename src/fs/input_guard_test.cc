#include "fs/input_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testing/scratch_dir.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

class InputGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"in/Annotations/sub/deeper", "in/JPEGImages/sub",
                            "in/ImageSets/Main", "in/other", "elsewhere"}) {
      make_dirs_or_die(dir_ / dir);
    }
    guard_.add_dir(RealDisk(), dir_ / "in");
    for (const char* tree :
         {"in/Annotations", "in/JPEGImages", "in/ImageSets"}) {
      guard_.add_tree(RealDisk(), dir_ / tree);
    }
    guard_.add_tree(RealDisk(), dir_ / "in/missing");  // guards nothing
  }
  // Opens `path` (through whatever links it holds) and asks the guard.
  Status refuse(Disk& disk, const std::string& path) {
    DirHandle dir(disk);
    EXPECT_TRUE(dir.open(AT_FDCWD, path, "out"));
    return guard_.refuse(disk, dir);
  }

  ScratchDir dir_;
  InputGuard guard_;
};

// A guarded directory itself, or any directory below a guarded tree, is
// refused however it is reached; the input root's other directories, and
// anything elsewhere, are not.
TEST_F(InputGuardTest, RefusesTheTreesWhereverTheyAreReachedFrom) {
  ASSERT_EQ(
      ::symlink((dir_ / "in/JPEGImages/sub").c_str(), (dir_ / "link").c_str()),
      0);
  const struct {
    const char* dir;
    const char* refusal;  // nullptr: allowed
  } cases[] = {
      {"in", "out: is the same directory as {}/in"},
      {"in/Annotations", "out: is the same directory as {}/in/Annotations"},
      {"in/Annotations/sub/deeper",
       "out: lies in the input directory {}/in/Annotations"},
      {"in/ImageSets/Main", "out: lies in the input directory {}/in/ImageSets"},
      {"link", "out: lies in the input directory {}/in/JPEGImages"},
      {"link/..", "out: is the same directory as {}/in/JPEGImages"},
      {"in/other", nullptr},
      {"elsewhere", nullptr},
      {"/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::string path = c.dir[0] == '/' ? c.dir : dir_ / c.dir;
    TestDisk disk;
    const Status s = refuse(disk, path);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(s.ok()) << s.ToString();
      continue;
    }
    std::string expected = c.refusal;
    expected.replace(expected.find("{}"), 2, dir_.path());
    EXPECT_EQ(s.code(), Status::Code::kRefused);
    EXPECT_EQ(s.ToString(), expected);
  }
}

// A parent that cannot be opened fails the check, naming the directory; a
// handle that could not be opened has nothing to refuse.
// A directory still to be made is refused where the directory it goes
// into is a guarded tree or lies in one; the input root, guarded itself
// only, and the root's other directories may hold new ones.
TEST_F(InputGuardTest, RefusesADirectoryToBeMadeInATree) {
  const struct {
    const char* into;
    bool refused;
  } cases[] = {
      {"in/Annotations", true}, {"in/JPEGImages/sub", true}, {"in", false},
      {"in/other", false},      {"elsewhere", false},
  };
  for (const auto& c : cases) {
    DirHandle dir(RealDisk());
    ASSERT_TRUE(dir.open(AT_FDCWD, dir_ / c.into, c.into));
    const Status s = guard_.refuse_below(RealDisk(), dir, "new/out");
    if (c.refused) {
      EXPECT_EQ(s.code(), Status::Code::kRefused) << c.into;
      EXPECT_EQ(s.ToString().rfind("new/out: lies in the input directory ", 0),
                0u)
          << s.ToString();
    } else {
      EXPECT_TRUE(s.ok()) << c.into << ": " << s.ToString();
    }
  }
  EXPECT_TRUE(guard_.refuse_below(RealDisk(), DirHandle(RealDisk()), "x").ok());
}

TEST_F(InputGuardTest, AWalkThatCannotGoOnFails) {
  TestDisk disk;
  disk.fail_calls_on("openat", "..", EIO);
  const Status s = refuse(disk, dir_ / "elsewhere");
  EXPECT_EQ(s.ToString(), "out: Input/output error");
  DirHandle unopened(disk);
  EXPECT_FALSE(unopened.open(AT_FDCWD, dir_ / "none", "none"));
  EXPECT_TRUE(guard_.refuse(disk, unopened).ok());
}

}  // namespace
}  // namespace annosift
