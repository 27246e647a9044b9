#include "output/staging_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/call_sweep.h"
#include "testing/scratch_dir.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

using Tree = std::map<std::string, std::string>;

// What an earlier run left in the root, and the user's own file.
const Tree kEarlier = {{"/labels", "/"},
                       {"/labels/a.txt", "earlier a"},
                       {"/classes.txt", "earlier classes"},
                       {"/data.yaml", "earlier yaml"},
                       {"/user.txt", "the user's"}};
// What this run builds in the staging directory.
const Tree kBuilt = {{"/labels", "/"},
                     {"/labels/b.txt", "new b"},
                     {"/classes.txt", "new classes"}};
// The root once this run's is kept: data.yaml, which this run does not
// make, is cleared away.
const Tree kKept = {{"/labels", "/"},
                    {"/labels/b.txt", "new b"},
                    {"/classes.txt", "new classes"},
                    {"/user.txt", "the user's"}};
const std::vector<std::pair<std::string, bool>> kNames = {
    {"labels", true}, {"classes.txt", true}, {"data.yaml", false}};

// The root without the staging directories a failure may leave.
Tree output_of(const std::string& root) {
  Tree files = snapshot(root);
  std::erase_if(files, [](const auto& file) {
    return file.first.starts_with("/.annosift-");
  });
  return files;
}

// Makes the staging directory, builds kBuilt in it, hands it over and
// settles with `keep`; stops at the first failure, which it returns.
Status build_and_settle(StagingDir& staging, const std::string& root,
                        bool keep) {
  Status s = staging.make(".annosift-export-");
  if (!s.ok()) return s;
  write_tree(root + "/" + staging.name(), kBuilt);
  s = staging.hand_over(kNames, /*sync=*/true);
  if (!s.ok()) return s;
  return staging.settle(keep);
}

TEST(StagingDir, KeepsThisRunsNamesOrPutsTheEarlierOnesBack) {
  for (const bool keep : {true, false}) {
    ScratchDir scratch;
    TestDisk disk;
    DirHandle root(disk);
    ASSERT_TRUE(root.open(AT_FDCWD, scratch.path(), scratch.path()));
    write_tree(scratch.path(), kEarlier);
    StagingDir staging(disk, root, scratch.path());
    ASSERT_TRUE(build_and_settle(staging, scratch.path(), keep).ok());
    EXPECT_EQ(snapshot(scratch.path()), keep ? kKept : kEarlier) << keep;
  }
}

TEST(StagingDir, IsNamedByItsPrefixAndRandomAndRegistered) {
  ScratchDir scratch;
  TestDisk disk;
  DirHandle root(disk);
  ASSERT_TRUE(root.open(AT_FDCWD, scratch.path(), scratch.path()));
  StagingDir one(disk, root, scratch.path());
  StagingDir two(disk, root, scratch.path());
  ASSERT_TRUE(one.make(".annosift-replace-").ok());
  ASSERT_TRUE(two.make(".annosift-replace-").ok());
  EXPECT_TRUE(one.name().starts_with(".annosift-replace-"));
  EXPECT_EQ(one.name().size(), std::string(".annosift-replace-").size() + 16);
  EXPECT_NE(one.name(), two.name());
  EXPECT_EQ(one.dir().path(), scratch / one.name());
  EXPECT_EQ(snapshot(scratch.path()).size(), 2u);
  ASSERT_TRUE(one.remove().ok());
  ASSERT_TRUE(two.remove().ok());
  EXPECT_TRUE(snapshot(scratch.path()).empty());
}

// Gone without settling (a run that failed after the hand-over): what
// stood before stands again, and the staging directory is gone.
TEST(StagingDir, GoingUnsettledTakesTheHandOverBack) {
  ScratchDir scratch;
  TestDisk disk;
  DirHandle root(disk);
  ASSERT_TRUE(root.open(AT_FDCWD, scratch.path(), scratch.path()));
  write_tree(scratch.path(), kEarlier);
  {
    StagingDir staging(disk, root, scratch.path());
    ASSERT_TRUE(staging.make(".annosift-export-").ok());
    write_tree(scratch / staging.name(), kBuilt);
    ASSERT_TRUE(staging.hand_over(kNames, false).ok());
    EXPECT_EQ(output_of(scratch.path()), kKept);
  }
  EXPECT_EQ(snapshot(scratch.path()), kEarlier);
}

// Every call of a run that goes through fails in turn: the root then
// holds the earlier names or this run's, never a mixture. (A failure while
// taking a hand-over back can leave one, as HandOver says.)
TEST(StagingDir, AnyFailedCallLeavesOneOutputWhole) {
  const uint64_t swept = for_every_call([&](uint64_t n) {
    ScratchDir scratch;
    TestDisk disk;
    DirHandle root(disk);
    EXPECT_TRUE(root.open(AT_FDCWD, scratch.path(), scratch.path()));
    write_tree(scratch.path(), kEarlier);
    disk.fail_call(disk.calls() + n, EIO);
    Status s;
    {
      StagingDir staging(disk, root, scratch.path());
      s = build_and_settle(staging, scratch.path(), /*keep=*/true);
    }
    const Tree out = output_of(scratch.path());
    if (disk.failed_call().empty()) {
      EXPECT_TRUE(s.ok());
      EXPECT_EQ(out, kKept);
      return false;
    }
    // What a kept run cannot remove of the earlier one goes with the
    // staging directory, a second way; so a failure that no way gets
    // round is told, and leaves the earlier names.
    if (s.ok()) {
      EXPECT_EQ(out, kKept) << disk.failed_call();
    } else {
      EXPECT_TRUE(out == kEarlier || out == kKept) << disk.failed_call();
    }
    return true;
  });
  EXPECT_GT(swept, 10u);
}

}  // namespace
}  // namespace annosift
