#include "run/run_test_support.h"

namespace annosift {
namespace {

// With --sync every output file's data is flushed before its name appears,
// and the output's directories after the last one and before the summary;
// without it, nothing is flushed.
TEST_F(RunTest, SyncFlushesEveryFileThenTheDirectoriesBeforeTheSummary) {
  add_mixed_dataset();
  for (bool sync : {true, false}) {
    for (unsigned workers : {0u, 3u}) {
      SCOPED_TRACE(std::string(sync ? "sync" : "no sync") + ", workers " +
                   std::to_string(workers));
      ScratchDir fresh;
      const std::string out = fresh / "out";
      make_dirs_or_die(out + "/JPEGImages");
      write_file(out + "/JPEGImages/e3.jpg",
                 "old");  // replaced under a temporary
      SyncRecordingDisk disk;
      RunOptions options;
      options.sync = sync;
      ASSERT_TRUE(run_into(disk, in_.path(), out, workers, options).ok());
      if (!sync) {
        EXPECT_TRUE(disk.flushed.empty());
        EXPECT_EQ(disk.dirs_flushed, 0);
        continue;
      }
      for (const std::string dir : {"/Annotations/", "/JPEGImages/"}) {
        std::vector<std::string> names;
        ASSERT_TRUE(list_dir(RealDisk(), out + dir, &names).ok());
        EXPECT_EQ(names.size(), 6u);
        for (const std::string& name : names) {
          struct stat st;
          ASSERT_EQ(::stat((out + dir + name).c_str(), &st), 0);
          EXPECT_TRUE(disk.flushed.count(st.st_ino)) << dir << name;
        }
      }
      // Annotations, JPEGImages, the root and the directory that holds it.
      EXPECT_EQ(disk.dirs_flushed, 4);
      const auto& ev = disk.events;
      const auto last_place = std::find(ev.rbegin(), ev.rend(), "place");
      const auto first_dir = std::find(ev.begin(), ev.end(), "dir");
      const auto first_line = std::find(ev.begin(), ev.end(), "stdout");
      ASSERT_NE(first_dir, ev.end());
      ASSERT_NE(last_place, ev.rend());
      EXPECT_LT(ev.rend() - last_place - 1, first_dir - ev.begin());
      EXPECT_LT(first_dir, first_line);
    }
  }
}

// With --sync, an output root made with missing ancestors has every
// directory the run made flushed, and each directory that holds one, so
// that none of their names can vanish in a power cut.
TEST_F(RunTest, SyncFlushesEveryDirectoryTheRunMade) {
  add_mixed_dataset();
  ScratchDir top;
  const std::string out = top / "deep/a/b/out";
  SyncRecordingDisk disk;
  RunOptions options;
  options.sync = true;
  ASSERT_TRUE(run_into(disk, in_.path(), out, 0, options).ok());
  for (const char* dir :
       {"", "/deep", "/deep/a", "/deep/a/b", "/deep/a/b/out",
        "/deep/a/b/out/Annotations", "/deep/a/b/out/JPEGImages"}) {
    struct stat st;
    ASSERT_EQ(::stat((top.path() + dir).c_str(), &st), 0) << dir;
    EXPECT_TRUE(disk.dirs.count(st.st_ino)) << "not flushed: ." << dir;
  }
  EXPECT_EQ(disk.dirs_flushed, 7);
}

// A flush that fails (the disk gave up, or the file system lost the
// data) fails the run with its cause, before the file it concerns appears
// and before the summary.
TEST_F(RunTest, AFailedFlushEndsTheRunBeforeTheSummary) {
  add_mixed_dataset();
  RunOptions options;
  options.sync = true;
  TestDisk uncut;
  ASSERT_TRUE(run_into(uncut, in_.path(), out_ / "complete", 0, options).ok());
  const auto complete = snapshot(out_ / "complete");
  const uint64_t flushes = for_every_call([&](uint64_t n) {
    ScratchDir fresh;
    TestDisk disk;
    disk.fail_call_of({"fdatasync", "fsync"}, n, EIO);
    const Status s = run_into(disk, in_.path(), fresh / "out", 0, options);
    const std::string failed = disk.failed_call();
    if (failed.empty()) return false;
    SCOPED_TRACE(failed + " at flush " + std::to_string(n));
    EXPECT_EQ(s.error_number(), EIO) << s.ToString();
    EXPECT_EQ(disk.written(1).find("invalid bboxes in"), std::string::npos);
    expect_only_whole_files(snapshot(fresh / "out"), complete);
    return true;
  });
  EXPECT_EQ(flushes, 12u + 4u);  // six pairs, then four directories
}

}  // namespace
}  // namespace annosift
