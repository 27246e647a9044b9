#include "output/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "xml/xml_parser.h"
#include "fs/file_ops.h"
#include "testing/scratch_dir.h"
#include "testing/captured_lines.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  EXPECT_TRUE(list_dir(RealDisk(), dir, &names).ok());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Every test runs twice: with unnamed files, and with the named temporaries
// used where the file system cannot make unnamed ones.
class StagedFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    StagedFile::force_named_temporaries_for_testing(GetParam());
  }
  void TearDown() override {
    StagedFile::force_named_temporaries_for_testing(false);
  }
  Status stage_and_place(const std::string& content,
                         bool keep_existing_mode = true) {
    StagedFile file(RealDisk());
    Status s = file.create(dir_.path(), dir_ / "out.xml", 0666,
                           keep_existing_mode);
    if (s.ok()) s = file.write(content);
    if (s.ok()) s = file.place();
    return s;
  }
  ScratchDir dir_;
};

TEST_P(StagedFileTest, AppearsWholeUnderItsNameAndNothingElse) {
  const mode_t old_umask = ::umask(022);
  ASSERT_TRUE(stage_and_place("<a />").ok());
  ::umask(old_umask);
  EXPECT_EQ(read_file(dir_ / "out.xml"), "<a />");
  EXPECT_EQ(mode_of(dir_ / "out.xml"), 0644u);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"out.xml"});
}

TEST_P(StagedFileTest, ReplacesFilesAndLinksWithoutWritingThroughThem) {
  write_file(dir_ / "target", "target");
  ASSERT_EQ(::symlink("target", (dir_ / "out.xml").c_str()), 0);
  ASSERT_TRUE(stage_and_place("new").ok());
  EXPECT_EQ(read_file(dir_ / "target"), "target");
  EXPECT_EQ(read_file(dir_ / "out.xml"), "new");

  ASSERT_EQ(::unlink((dir_ / "out.xml").c_str()), 0);
  ASSERT_EQ(::link((dir_ / "target").c_str(), (dir_ / "out.xml").c_str()), 0);
  ASSERT_TRUE(stage_and_place("newer").ok());
  EXPECT_EQ(read_file(dir_ / "target"), "target");
  EXPECT_EQ(read_file(dir_ / "out.xml"), "newer");

  // A read-only file is replaced, and a replaced file keeps its bits.
  ASSERT_EQ(::chmod((dir_ / "out.xml").c_str(), 0400), 0);
  ASSERT_TRUE(stage_and_place("newest").ok());
  EXPECT_EQ(read_file(dir_ / "out.xml"), "newest");
  EXPECT_EQ(mode_of(dir_ / "out.xml"), 0400u);
  EXPECT_EQ(names_in(dir_.path()),
            (std::vector<std::string>{"out.xml", "target"}));
}

TEST_P(StagedFileTest, LeavesNothingWhenNotPlacedOrWhenPlacingFails) {
  {
    StagedFile file(RealDisk());
    ASSERT_TRUE(file.create(dir_.path(), dir_ / "out.xml", 0666, true).ok());
    ASSERT_TRUE(file.write("abandoned").ok());
  }
  EXPECT_TRUE(names_in(dir_.path()).empty());

  ASSERT_EQ(::mkdir((dir_ / "out.xml").c_str(), 0755), 0);
  const Status s = stage_and_place("x");
  EXPECT_EQ(s.ToString(), dir_ / "out.xml: Is a directory");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"out.xml"});
  EXPECT_TRUE(names_in(dir_ / "out.xml").empty());
}

// The test disk, except that the first `n` temporary names the staged file
// picks are taken by a leftover of another run just before it creates them.
class TakenNamesDisk : public TestDisk {
 public:
  explicit TakenNamesDisk(int n) : left_(n) {}
  int Open(const char* path, int flags, mode_t mode) override {
    if ((flags & O_EXCL) != 0) take(path);
    return TestDisk::Open(path, flags, mode);
  }
  int Link(const char* from, const char* to) override {
    take(to);
    return TestDisk::Link(from, to);
  }
  std::vector<std::string> taken;

 private:
  void take(const std::string& path) {
    if (left_ == 0 || path.find("/.annosift-") == std::string::npos) return;
    --left_;
    write_file(path, "leftover");
    taken.push_back(path.substr(path.rfind('/') + 1));
  }
  int left_;
};

TEST_P(StagedFileTest, TakenTemporaryNamesAreSkippedAndLeftAlone) {
  write_file(dir_ / "out.xml", "old");  // so that a temporary name is needed
  TakenNamesDisk disk(3);
  StagedFile file(disk);
  Status s = file.create(dir_.path(), dir_ / "out.xml", 0666, true);
  if (s.ok()) s = file.write("new");
  if (s.ok()) s = file.place();
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(read_file(dir_ / "out.xml"), "new");
  std::vector<std::string> expected = disk.taken;
  ASSERT_EQ(expected.size(), 3u);
  for (const std::string& name : expected) {
    EXPECT_EQ(read_file(dir_ / name), "leftover");
  }
  expected.push_back("out.xml");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir_.path()), expected);
}

// The test disk, except that closing a duplicated descriptor reports EIO,
// as NFS does for writes it could not make.
class FailingFlushDisk : public TestDisk {
 public:
  int Dup(int fd) override {
    const int copy = TestDisk::Dup(fd);
    duplicates_.push_back(copy);
    return copy;
  }
  int Close(int fd) override {
    const bool duplicate =
        std::find(duplicates_.begin(), duplicates_.end(), fd) != duplicates_.end();
    const int result = TestDisk::Close(fd);
    if (!duplicate) return result;
    errno = EIO;
    return -1;
  }

 private:
  std::vector<int> duplicates_;
};

TEST_P(StagedFileTest, AFailedCloseFailsBeforeAnythingIsReplaced) {
  write_file(dir_ / "out.xml", "old");
  FailingFlushDisk disk;
  StagedFile file(disk);
  ASSERT_TRUE(file.create(dir_.path(), dir_ / "out.xml", 0666, true).ok());
  ASSERT_TRUE(file.write("new").ok());
  EXPECT_EQ(file.place().ToString(), dir_ / "out.xml: Input/output error");
  file.discard();
  EXPECT_EQ(read_file(dir_ / "out.xml"), "old");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"out.xml"});
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, StagedFileTest, ::testing::Bool());

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dirs_or_die(dir_ / "in/JPEGImages");
    make_dirs_or_die(dir_ / "out/Annotations");
    make_dirs_or_die(dir_ / "out/JPEGImages");
    write_file(image_, "\xff\xd8 jpeg bytes \xff\xd9");
  }
  void parse(const std::string& xml) {
    ASSERT_TRUE(parse_xml_buffer(xml, "a.xml", &tree_).ok());
  }
  Status output(Disk& disk, size_t i = 0, size_t num = 1) {
    PreparedPair pair(disk);
    Status s = prepare_cleaned_pair(disk, tree_, image_,
                                    dir_ / "out/Annotations/a.xml",
                                    dir_ / "out/JPEGImages/a.jpg", &scratch_,
                                    &pair);
    if (!s.ok()) return s;
    return output_cleaned_pair(&pair, i, num, "a", &counters_, &reporter_);
  }

  ScratchDir dir_;
  std::string image_ = dir_ / "in/JPEGImages/a.jpg";
  Document tree_;
  RunCounters counters_;
  CapturedLines stdout_sink_;
  Reporter reporter_{stdout_sink_, true};
  std::string scratch_;
};

TEST_F(OutputTest, KeptEntryWritesBothFilesThenItsLine) {
  parse("<?xml version='1.0'?><a><object>x</object></a>");
  ASSERT_EQ(::chmod(image_.c_str(), 0751), 0);
  ASSERT_TRUE(output(RealDisk(), 4, 10).ok());
  EXPECT_EQ(read_file(dir_ / "out/Annotations/a.xml"), "<a><object>x</object></a>");
  EXPECT_EQ(read_file(dir_ / "out/JPEGImages/a.jpg"), read_file(image_));
  EXPECT_EQ(mode_of(dir_ / "out/JPEGImages/a.jpg"), 0751u);
  EXPECT_EQ(stdout_sink_.text(), "5/10 a" + std::string(39, ' ') + " copied\n");
  EXPECT_EQ(counters_.all_labels_removed, 0u);
  EXPECT_EQ(counters_.copied, 1u);
}

TEST_F(OutputTest, EntryWithoutDirectObjectsIsDroppedAndCounted) {
  for (const char* xml : {"<a/>", "<a><part><object/></part><Object/></a>"}) {
    parse(xml);
    ASSERT_TRUE(output(RealDisk()).ok());
  }
  EXPECT_EQ(counters_.all_labels_removed, 2u);
  EXPECT_EQ(counters_.copied, 0u);
  EXPECT_TRUE(names_in(dir_ / "out/Annotations").empty());
  EXPECT_TRUE(names_in(dir_ / "out/JPEGImages").empty());
  const std::string line =
      "1/1 a" + std::string(39, ' ') + " all labels are removed, will not copy.\n";
  EXPECT_EQ(stdout_sink_.text(), line + line);
}

TEST_F(OutputTest, RefusesToCopyAnImageOntoItself) {
  parse("<a><object/></a>");
  ASSERT_EQ(::symlink(image_.c_str(), (dir_ / "out/JPEGImages/a.jpg").c_str()), 0);
  const Status s = output(RealDisk());
  EXPECT_EQ(s.code(), Status::Code::kRefused);
  EXPECT_EQ(s.ToString(),
            dir_ / "out/JPEGImages/a.jpg: is the same file as " + image_);
  EXPECT_EQ(read_file(image_), "\xff\xd8 jpeg bytes \xff\xd9");
  EXPECT_TRUE(names_in(dir_ / "out/Annotations").empty());
  EXPECT_EQ(stdout_sink_.text(), "");
}

TEST_F(OutputTest, UnwritableNameFailsBeforeAnythingIsWritten) {
  parse("<a><object><na\xc3\xafve/></object></a>");
  const Status s = output(RealDisk());
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.ToString().find(dir_ / "out/Annotations/a.xml"), std::string::npos);
  EXPECT_TRUE(names_in(dir_ / "out/Annotations").empty());
  EXPECT_TRUE(names_in(dir_ / "out/JPEGImages").empty());
}

TEST_F(OutputTest, AnyFailedCallLeavesNoAnnotationWithoutItsImage) {
  parse("<a><object>x</object></a>");
  TestDisk counting;
  ASSERT_TRUE(output(counting).ok());
  const uint64_t calls = counting.calls();
  ASSERT_GT(calls, 3u);
  for (uint64_t n = 0; n < calls; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    for (const char* dir : {"out/Annotations", "out/JPEGImages"}) {
      for (const std::string& name : names_in(dir_ / dir)) {
        ASSERT_EQ(::unlink((dir_ / dir + "/" + name).c_str()), 0);
      }
    }
    TestDisk disk;
    disk.fail_call(n, EIO);
    const Status s = output(disk);
    const std::vector<std::string> xml = names_in(dir_ / "out/Annotations");
    const std::vector<std::string> jpg = names_in(dir_ / "out/JPEGImages");
    if (s.ok()) {
      EXPECT_EQ(xml, std::vector<std::string>{"a.xml"});
    } else {
      EXPECT_NE(s.ToString().find("Input/output error"), std::string::npos)
          << s.ToString();
      EXPECT_TRUE(xml.empty()) << disk.failed_call();
    }
    EXPECT_LE(xml.size(), jpg.size());
    if (!jpg.empty()) {
      EXPECT_EQ(jpg, std::vector<std::string>{"a.jpg"});
      EXPECT_EQ(read_file(dir_ / "out/JPEGImages/a.jpg"), read_file(image_));
    }
  }
}

}  // namespace
}  // namespace annosift
