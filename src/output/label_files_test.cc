#include "output/label_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <string>

#include "fs/dir_handle.h"
#include "testing/call_sweep.h"
#include "testing/scratch_dir.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

// Enough files for several batches on every thread.
constexpr int kFiles = 1500;

std::string stem_of(int k) { return "img" + std::to_string(k); }
// Texts of every length from 0 up, so that a fill both grows and shrinks.
std::string created_text(int k) { return std::string(k % 7, 'c') + "\n"; }
std::string filled_text(int k) { return std::string((k * 5) % 11, 'f'); }

class LabelFilesTest : public ::testing::TestWithParam<unsigned> {
 protected:
  LabelFilesTest() : dir_(disk_) {
    EXPECT_TRUE(dir_.open(AT_FDCWD, scratch_.path(), scratch_.path()));
  }

  // Creates every file, fills every third, and returns what the files hand
  // back: drain() after the creations, then finish().
  Status create_and_fill(LabelFiles& files) {
    for (int k = 0; k < kFiles; ++k) {
      Status s = files.create(stem_of(k), created_text(k));
      if (!s.ok()) return s;
    }
    Status s = files.drain();
    if (!s.ok()) return s;
    files.grow(GetParam() + 2);
    for (int k = 0; k < kFiles; k += 3) {
      s = files.fill(stem_of(k), filled_text(k));
      if (!s.ok()) return s;
    }
    return files.finish();
  }

  std::map<std::string, std::string> expected() const {
    std::map<std::string, std::string> tree;
    for (int k = 0; k < kFiles; ++k) {
      tree["/" + stem_of(k) + ".txt"] =
          k % 3 == 0 ? filled_text(k) : created_text(k);
    }
    return tree;
  }

  ScratchDir scratch_;
  TestDisk disk_;
  DirHandle dir_;
};

TEST_P(LabelFilesTest, WritesEveryFileWithItsLastText) {
  LabelFiles files(disk_, dir_.fd(), scratch_.path(), false, GetParam());
  ASSERT_TRUE(create_and_fill(files).ok());
  EXPECT_EQ(snapshot(scratch_.path()), expected());
}

TEST_P(LabelFilesTest, CreatingAFileThatStandsFailsNamingIt) {
  write_file(scratch_ / (stem_of(700) + ".txt"), "earlier");
  LabelFiles files(disk_, dir_.fd(), scratch_.path(), false, GetParam());
  const Status s = create_and_fill(files);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.path(), scratch_ / (stem_of(700) + ".txt"));
  EXPECT_EQ(s.error_number(), EEXIST);
  EXPECT_EQ(read_file(scratch_ / (stem_of(700) + ".txt")), "earlier");
}

// Every call the files make fails in turn: the failure is the one told,
// naming the file it was made for, and no file is left half written but
// the one that failed.
TEST_P(LabelFilesTest, AnyFailedCallIsToldNamingItsFile) {
  const std::set<std::string> kinds = {"openat", "write", "ftruncate",
                                       "fdatasync"};
  std::atomic<uint64_t> uncut_calls{0};
  // n == UINT64_MAX: the uncut run, counting the calls of `kinds`.
  const auto run = [&](uint64_t n, TestDisk& disk, const ScratchDir& scratch) {
    DirHandle dir(disk);
    EXPECT_TRUE(dir.open(AT_FDCWD, scratch.path(), scratch.path()));
    if (n == UINT64_MAX) {
      disk.set_path_hook([&](const std::string& call, const std::string&) {
        if (kinds.count(call) > 0) ++uncut_calls;
      });
    } else {
      disk.fail_call_of(kinds, n, EIO);
    }
    Status s;
    {
      LabelFiles files(disk, dir.fd(), scratch.path(), /*sync=*/true,
                       GetParam());
      for (int k = 0; k < 24 && s.ok(); ++k) {
        s = files.create(stem_of(k), created_text(k));
      }
      const Status drained = files.drain();
      if (s.ok()) s = drained;
      for (int k = 0; k < 24 && s.ok(); k += 2) {
        s = files.fill(stem_of(k), filled_text(k));
      }
      const Status finished = files.finish();
      if (s.ok()) s = finished;
    }
    return s;
  };
  {
    ScratchDir scratch;
    TestDisk disk;
    ASSERT_TRUE(run(UINT64_MAX, disk, scratch).ok());
  }
  const uint64_t swept = for_every_call([&](uint64_t n) {
    ScratchDir scratch;
    TestDisk disk;
    const Status s = run(n, disk, scratch);
    if (disk.failed_call().empty()) {
      EXPECT_TRUE(s.ok()) << n;
      return false;
    }
    EXPECT_FALSE(s.ok()) << disk.failed_call();
    EXPECT_EQ(s.error_number(), EIO) << disk.failed_call();
    // The failed call's path, relative to the directory, ends the path told.
    const std::string failed = disk.failed_call();
    const std::string name = failed.substr(
        failed.find('(') + 1, failed.size() - failed.find('(') - 2);
    if (failed.starts_with("openat")) {
      EXPECT_EQ(s.path(), scratch / name) << failed;
    } else {
      EXPECT_TRUE(s.path().starts_with(scratch.path() + "/img")) << failed;
    }
    return true;
  });
  EXPECT_EQ(swept, uncut_calls.load());
}

// Memory running out while a file is written, on a thread, fails that
// file, told by the caller; the process goes on.
TEST_P(LabelFilesTest, MemoryRunningOutFailsTheFile) {
  disk_.set_path_hook([](const std::string& call, const std::string& path) {
    if (call == "openat" && path == "img40.txt") throw std::bad_alloc();
  });
  LabelFiles files(disk_, dir_.fd(), scratch_.path(), false, GetParam());
  Status s;
  try {
    s = create_and_fill(files);
  } catch (const std::bad_alloc&) {
    // Alone, the caller meets it itself.
    ASSERT_EQ(GetParam(), 0u);
    return;
  }
  ASSERT_NE(GetParam(), 0u);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.path(), scratch_ / "img40.txt");
  EXPECT_EQ(s.cause(), "out of memory");
  EXPECT_EQ(s.error_number(), ENOMEM);
}

INSTANTIATE_TEST_SUITE_P(Threads, LabelFilesTest,
                         ::testing::Values(0u, 1u, 2u, 5u));

}  // namespace
}  // namespace annosift
