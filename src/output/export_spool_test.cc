/*
 * Runs the spools and the buffered sink against scratch directories and compares what comes back
 * with what was written. Each FileSpool test runs twice, with named temporaries forced and not
 * forced, as its parameter says. The fault test repeats a whole create, write and read-back with
 * one disk call made to fail, a different one each time, until a run finishes without reaching the
 * fault.
 */
#include "output/export_spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "fs/dir_handle.h"
#include "testing/call_sweep.h"
#include "testing/scratch_dir.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

// Lines of several buffers' worth, each its own.
std::string spooled_text() {
  std::string text;
  // Numbered lines make a lost, repeated or swapped piece show in the comparison. 300 KiB fills
  // the 64 KiB buffer more than four times, so flushes happen inside write() as well as at the
  // end.
  for (int k = 0; text.size() < 300 * 1024; ++k) {
    text += "line " + std::to_string(k) + "\n";
  }
  return text;
}

// Writes `text` in pieces of every size up to 97 bytes.
Status write_in_pieces(ExportSink& sink, const std::string& text) {
  for (size_t at = 0, k = 0; at < text.size(); ++k) {
    // The sizes run 1, 2, up to 97 and then start at 1 again, 4753 bytes a round, so buffers fill
    // at differing points within a piece; the last piece is cut to what is left.
    const size_t n = std::min(text.size() - at, k % 97 + 1);
    Status s = sink.write(std::string_view(text).substr(at, n));
    if (!s.ok()) return s;
    at += n;
  }
  return Status();
}

Status read_all(ExportSpool& spool, std::string* out) {
  out->clear();
  return spool.read_back([&](std::string_view chunk) {
    out->append(chunk);
    return Status();
  });
}

// Unnamed where the file system makes such files, else a named temporary.
class FileSpoolTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    StagedFile::force_named_temporaries_for_testing(GetParam());
  }
  void TearDown() override {
    // The setting belongs to the class, not to a spool, so it would carry over into the tests that
    // follow.
    StagedFile::force_named_temporaries_for_testing(false);
  }
};

TEST_P(FileSpoolTest, ReadsBackEveryByteAndLeavesNoName) {
  ScratchDir scratch;
  TestDisk disk;
  DirHandle dir(disk);
  ASSERT_TRUE(dir.open(AT_FDCWD, scratch.path(), scratch.path()));
  const std::string text = spooled_text();
  {
    FileSpool spool(disk, scratch / "labels");
    ASSERT_TRUE(spool.create(dir.fd()).ok());
    // Holds while the spool is still open: a named temporary is already unlinked when create()
    // returns.
    EXPECT_TRUE(snapshot(scratch.path()).empty());
    ASSERT_TRUE(write_in_pieces(spool, text).ok());
    std::string back;
    ASSERT_TRUE(read_all(spool, &back).ok());
    EXPECT_EQ(back, text);
  }
  EXPECT_TRUE(snapshot(scratch.path()).empty());
}

// Every call fails in turn: the failure is told naming the spool, and
// nothing is left in the directory once the spool goes.
TEST_P(FileSpoolTest, AnyFailedCallNamesTheSpoolAndLeavesNothing) {
  const std::string text = spooled_text();
  const uint64_t swept = for_every_call([&](uint64_t n) {
    ScratchDir scratch;
    TestDisk disk;
    DirHandle dir(disk);
    EXPECT_TRUE(dir.open(AT_FDCWD, scratch.path(), scratch.path()));
    // Counting from the calls made so far keeps the opening of the directory out of the sweep.
    disk.fail_call(disk.calls() + n, ENOSPC);
    Status s;
    std::string back;
    {
      FileSpool spool(disk, scratch / "labels");
      s = spool.create(dir.fd());
      if (s.ok()) s = write_in_pieces(spool, text);
      if (s.ok()) s = read_all(spool, &back);
    }
    // Looked at only after the inner scope has destroyed the spool, since a name whose unlink
    // failed in create() goes in the destructor.
    EXPECT_TRUE(snapshot(scratch.path()).empty()) << disk.failed_call();
    // No failed call means `n` lay beyond the last one: the run went through untouched, and
    // returning false ends the sweep.
    if (disk.failed_call().empty()) {
      EXPECT_TRUE(s.ok());
      EXPECT_EQ(back, text);
      return false;
    }
    EXPECT_FALSE(s.ok()) << disk.failed_call();
    EXPECT_EQ(s.path(), scratch / "labels") << disk.failed_call();
    return true;
  });
  EXPECT_GT(swept, 5u);
}

INSTANTIATE_TEST_SUITE_P(NamedOrNot, FileSpoolTest, ::testing::Bool());

TEST(BufferedSink, GathersEveryPieceIntoTheFile) {
  ScratchDir scratch;
  TestDisk disk;
  DirHandle dir(disk);
  ASSERT_TRUE(dir.open(AT_FDCWD, scratch.path(), scratch.path()));
  StagedFile file(disk);
  ASSERT_TRUE(file.create(dir, "annotations.json", scratch / "annotations.json",
                          0666, /*keep_existing_mode=*/false)
                  .ok());
  const std::string text = spooled_text();
  BufferedSink sink(file);
  ASSERT_TRUE(write_in_pieces(sink, text).ok());
  // The end of the text is still in the sink's buffer here and would be absent from the placed
  // file without this.
  ASSERT_TRUE(sink.flush().ok());
  ASSERT_TRUE(file.place().ok());
  file.confirm();
  EXPECT_EQ(read_file(scratch / "annotations.json"), text);
}

TEST(NullSpool, KeepsNothing) {
  NullSpool spool;
  ASSERT_TRUE(spool.write("text\n").ok());
  bool called = false;
  ASSERT_TRUE(spool
                  .read_back([&](std::string_view) {
                    called = true;
                    return Status();
                  })
                  .ok());
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace annosift
