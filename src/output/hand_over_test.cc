#include "output/hand_over.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "fs/dir_handle.h"
#include "testing/call_sweep.h"
#include "testing/scratch_dir.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

using Tree = std::map<std::string, std::string>;

// The earlier output: a directory of two files, a file, a file this run
// only clears away ("gone.txt") and one of the user's that no hand-over
// names. This run's: the directory with another file, the file with
// other content and a directory the earlier output had not.
const Tree kEarlier = {{"/Annotations", "/"},
                       {"/Annotations/a.xml", "earlier a"},
                       {"/Annotations/b.xml", "earlier b"},
                       {"/classes.txt", "earlier classes"},
                       {"/gone.txt", "earlier gone"},
                       {"/user.txt", "the user's"}};
const Tree kNew = {{"/Annotations", "/"},
                   {"/Annotations/c.xml", "new c"},
                   {"/classes.txt", "new classes"},
                   {"/labels", "/"},
                   {"/labels/c.txt", "0 0.5 0.5 1 1"}};
// What the root holds once this run's output is kept.
Tree kept_tree() {
  Tree tree = kNew;
  tree["/user.txt"] = "the user's";
  return tree;
}

void add_names(HandOver* hand_over) {
  for (const char* name : {"Annotations", "labels", "classes.txt"}) {
    hand_over->add(name, true);
  }
  hand_over->add("gone.txt", false);
}

// The root without its staging directory.
Tree output_of(const std::string& root) {
  Tree files = snapshot(root);
  std::erase_if(files, [](const auto& file) {
    return file.first.rfind("/.staging", 0) == 0;
  });
  return files;
}

// The part of `tree` at top-level name `name` (itself and below it).
Tree part(const Tree& tree, const std::string& name) {
  Tree out;
  for (const auto& [path, content] : tree) {
    if (path == name || path.rfind(name + "/", 0) == 0) out[path] = content;
  }
  return out;
}

TEST(HandOver, KeepsThisRunsNamesOrPutsTheEarlierOnesBack) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "taken back");
    ScratchDir dir;
    write_tree(dir.path(), kEarlier);
    write_tree(dir / ".staging", kNew);
    DirHandle root(RealDisk()), staging(RealDisk());
    ASSERT_TRUE(root.open(AT_FDCWD, dir.path(), dir.path()));
    ASSERT_TRUE(staging.open(root.fd(), ".staging", dir / ".staging"));
    HandOver hand_over(RealDisk(), root, staging);
    add_names(&hand_over);
    hand_over.set_sync(true);
    ASSERT_TRUE(hand_over.place().ok());
    EXPECT_EQ(output_of(dir.path()), kept_tree());
    if (keep) {
      ASSERT_TRUE(hand_over.keep().ok());
      EXPECT_EQ(output_of(dir.path()), kept_tree());
      EXPECT_EQ(snapshot(dir / ".staging"), Tree());
    } else {
      ASSERT_TRUE(hand_over.take_back().ok());
      EXPECT_EQ(output_of(dir.path()), kEarlier);
      EXPECT_EQ(snapshot(dir / ".staging"), kNew);
    }
  }
}

TEST(HandOver, IntoAFreshDirectoryEveryNameIsRenamedIn) {
  ScratchDir dir;
  write_tree(dir / ".staging", kNew);
  DirHandle root(RealDisk()), staging(RealDisk());
  ASSERT_TRUE(root.open(AT_FDCWD, dir.path(), dir.path()));
  ASSERT_TRUE(staging.open(root.fd(), ".staging", dir / ".staging"));
  {
    HandOver hand_over(RealDisk(), root, staging);
    add_names(&hand_over);
    ASSERT_TRUE(hand_over.place().ok());
    EXPECT_EQ(output_of(dir.path()), kNew);
    // Neither kept nor taken back: the destructor takes it back.
  }
  EXPECT_EQ(output_of(dir.path()), Tree());
  EXPECT_EQ(snapshot(dir / ".staging"), kNew);
}

// A fault at every call of placing, and then of keeping or taking back:
// the root holds the earlier output whole or this run's whole, never a mix;
// a failed place() has put the earlier one back.
TEST(HandOver, AFaultAtAnyCallLeavesOneOutputWhole) {
  for (int settle = 0; settle < 2; ++settle) {
    const uint64_t swept = for_every_call([&](uint64_t n) {
      SCOPED_TRACE((settle == 0 ? "keep, call " : "take back, call ") +
                   std::to_string(n));
      ScratchDir dir;
      write_tree(dir.path(), kEarlier);
      write_tree(dir / ".staging", kNew);
      TestDisk disk;
      DirHandle root(disk), staging(disk);
      EXPECT_TRUE(root.open(AT_FDCWD, dir.path(), dir.path()));
      EXPECT_TRUE(staging.open(root.fd(), ".staging", dir / ".staging"));
      disk.fail_call(disk.calls() + n, EIO);
      HandOver hand_over(disk, root, staging);
      add_names(&hand_over);
      const Status placed = hand_over.place();
      Status settled;
      if (placed.ok()) {
        settled = settle == 0 ? hand_over.keep() : hand_over.take_back();
      }
      const bool reached = !disk.failed_call().empty();
      const Tree got = output_of(dir.path());
      if (!placed.ok()) {
        EXPECT_EQ(placed.error_number(), EIO);
        EXPECT_EQ(got, kEarlier) << disk.failed_call();
      } else if (settle == 0) {
        EXPECT_EQ(got, kept_tree()) << disk.failed_call();
      } else if (settled.ok()) {
        EXPECT_EQ(got, kEarlier) << disk.failed_call();
      } else {
        // One name could not be put back: told, and every other name is
        // the earlier one's again.
        EXPECT_EQ(settled.error_number(), EIO);
        const std::string told =
            settled.path().substr(settled.path().rfind('/'));
        for (const char* name :
             {"/Annotations", "/labels", "/classes.txt", "/gone.txt"}) {
          if (name == told) continue;
          EXPECT_EQ(part(got, name), part(kEarlier, name))
              << name << " after " << disk.failed_call();
        }
      }
      return reached;
    });
    EXPECT_GT(swept, 8u);
  }
}

// In a child with the cleanup handlers: places and keeps this run's output
// in `dir`, which holds the earlier one, with SIGUSR1 raised at call `n` of
// the hand-over; `status` is the child's, as waitpid() gives it.
void place_and_keep_signalled_at(const ScratchDir& dir, uint64_t n,
                                 int* status) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    install_temporary_cleanup();
    TestDisk disk;
    DirHandle root(disk);
    if (!root.open(AT_FDCWD, dir.path(), dir.path())) ::_exit(40);
    int made = -1, slot = -1;
    if (!create_registered_temporary(
             root.fd(), ".staging", dir / ".staging",
             [&] { return ::mkdirat(root.fd(), ".staging", 0777); }, &made,
             &slot, /*directory=*/true)
             .ok()) {
      ::_exit(41);
    }
    write_tree(dir / ".staging", kNew);
    DirHandle staging(disk);
    if (!staging.open(root.fd(), ".staging", dir / ".staging")) ::_exit(42);
    const uint64_t start = disk.calls();
    disk.set_call_hook([&] {
      if (disk.calls() == start + n) ::raise(SIGUSR1);
    });
    HandOver hand_over(disk, root, staging);
    add_names(&hand_over);
    if (!hand_over.place().ok()) ::_exit(43);
    if (!hand_over.keep().ok()) ::_exit(44);
    ::_exit(0);
  }
  ASSERT_EQ(::waitpid(child, status, 0), child);
}

// A signal at every call of placing and keeping: the process ends by the
// signal, and the root holds the earlier output whole (the hand-over taken
// back) or, once it was being kept, this run's whole; the staging
// directory, registered as a temporary, is gone either way.
TEST(HandOver, ASignalAtAnyCallLeavesOneOutputWhole) {
  bool saw_earlier = false, saw_kept = false;
  for_every_call([&](uint64_t n) {
    SCOPED_TRACE("signal at call " + std::to_string(n));
    ScratchDir dir;
    write_tree(dir.path(), kEarlier);
    int status = 0;
    place_and_keep_signalled_at(dir, n, &status);
    if (::testing::Test::HasFatalFailure()) return false;
    if (WIFEXITED(status)) {
      // No call was left to signal: the run kept its output (and its owner
      // would remove the staging directory).
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(output_of(dir.path()), kept_tree());
      return false;
    }
    const Tree got = snapshot(dir.path());
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGUSR1);
    EXPECT_TRUE(got == kEarlier || got == kept_tree());
    (got == kEarlier ? saw_earlier : saw_kept) = true;
    return true;
  });
  EXPECT_TRUE(saw_earlier);
  EXPECT_TRUE(saw_kept);
}

TEST(RemoveTree, RemovesADirectoryWithEverythingInIt) {
  ScratchDir dir;
  make_dirs_or_die(dir / "tree/a/b/c");
  make_dirs_or_die(dir / "tree/many");
  write_file(dir / "tree/a/b/c/d.txt", "deep");
  for (int k = 0; k < 2500; ++k) {
    write_file(dir / ("tree/many/" + std::to_string(k)), "x");
  }
  write_file(dir / "outside.txt", "stays");
  ASSERT_EQ(
      ::symlink((dir / "outside.txt").c_str(), (dir / "tree/link").c_str()), 0);
  DirHandle root(RealDisk());
  ASSERT_TRUE(root.open(AT_FDCWD, dir.path(), dir.path()));
  ASSERT_TRUE(remove_tree_at(RealDisk(), root.fd(), "tree", dir / "tree").ok());
  EXPECT_EQ(snapshot(dir.path()), (Tree{{"/outside.txt", "stays"}}));
  // Nothing there is no failure.
  EXPECT_TRUE(remove_tree_at(RealDisk(), root.fd(), "tree", dir / "tree").ok());
}

}  // namespace
}  // namespace annosift
