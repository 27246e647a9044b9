#include "output/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "fs/file_ops.h"
#include "testing/call_sweep.h"
#include "testing/scratch_dir.h"
#include "testing/test_disk.h"
#include "xml/xml_parser.h"
#include "xml/xml_writer.h"

namespace annosift {
namespace {

// Sorted, since a directory is listed in no fixed order. Names with a leading dot are included,
// which is what makes leftover temporaries visible.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  EXPECT_TRUE(list_dir(RealDisk(), dir, &names).ok());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  // EXPECT and not ASSERT, which can only be used in a function returning void. The mask below
  // drops the file type and leaves the permission bits with setuid, setgid and sticky.
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Every test runs twice: with unnamed files, and with the named temporaries
// used where the file system cannot make unnamed ones.
class StagedFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Set before any file is created, since it decides how create() and place() go about their
    // work.
    StagedFile::force_named_temporaries_for_testing(GetParam());
    ASSERT_TRUE(handle_.open(AT_FDCWD, dir_.path(), dir_.path()));
  }
  void TearDown() override {
    // The switch outlives the test object; left on, it would also change the tests that run after
    // these.
    StagedFile::force_named_temporaries_for_testing(false);
  }
  // The staged file is local, so on a failure its destructor has already cleaned up when the
  // caller looks at the directory.
  Status stage_and_place(const std::string& content,
                         bool keep_existing_mode = true) {
    StagedFile file(RealDisk());
    Status s = file.create(handle_, "out.xml", dir_ / "out.xml", 0666,
                           keep_existing_mode);
    if (s.ok()) s = file.write(content);
    if (s.ok()) s = file.place();
    return s;
  }
  ScratchDir dir_;
  // Declared after dir_, so that it is destroyed before the scratch directory is.
  DirHandle handle_{RealDisk()};
};

TEST_P(StagedFileTest, AppearsWholeUnderItsNameAndNothingElse) {
  // Pins the mode expected below, 0666 & ~022 = 0644, which would otherwise depend on the
  // environment.
  const mode_t old_umask = ::umask(022);
  ASSERT_TRUE(stage_and_place("<a />").ok());
  ::umask(old_umask);
  EXPECT_EQ(read_file(dir_ / "out.xml"), "<a />");
  EXPECT_EQ(mode_of(dir_ / "out.xml"), 0644u);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"out.xml"});
}

TEST_P(StagedFileTest, ReplacesFilesAndLinksWithoutWritingThroughThem) {
  write_file(dir_ / "target", "target");
  // The link itself must be replaced; writing through it would change "target".
  ASSERT_EQ(::symlink("target", (dir_ / "out.xml").c_str()), 0);
  ASSERT_TRUE(stage_and_place("new").ok());
  EXPECT_EQ(read_file(dir_ / "target"), "target");
  EXPECT_EQ(read_file(dir_ / "out.xml"), "new");

  ASSERT_EQ(::unlink((dir_ / "out.xml").c_str()), 0);
  // Both names now lead to one inode, so writing into the old file instead of replacing it would
  // show in "target".
  ASSERT_EQ(::link((dir_ / "target").c_str(), (dir_ / "out.xml").c_str()), 0);
  ASSERT_TRUE(stage_and_place("newer").ok());
  EXPECT_EQ(read_file(dir_ / "target"), "target");
  EXPECT_EQ(read_file(dir_ / "out.xml"), "newer");

  // A read-only file is replaced, and a replaced file keeps its bits.
  ASSERT_EQ(::chmod((dir_ / "out.xml").c_str(), 0400), 0);
  // Putting a new file at the name takes write permission on the directory, not on the file that
  // stands there.
  ASSERT_TRUE(stage_and_place("newest").ok());
  EXPECT_EQ(read_file(dir_ / "out.xml"), "newest");
  EXPECT_EQ(mode_of(dir_ / "out.xml"), 0400u);
  EXPECT_EQ(names_in(dir_.path()),
            (std::vector<std::string>{"out.xml", "target"}));
}

TEST_P(StagedFileTest, LeavesNothingWhenNotPlacedOrWhenPlacingFails) {
  {
    // Goes out of scope written but not placed, as when a run gives up between staging and
    // placing.
    StagedFile file(RealDisk());
    ASSERT_TRUE(
        file.create(handle_, "out.xml", dir_ / "out.xml", 0666, true).ok());
    ASSERT_TRUE(file.write("abandoned").ok());
  }
  EXPECT_TRUE(names_in(dir_.path()).empty());

  // A plain staged file neither replaces a directory nor goes inside it; going inside is left to
  // the image copy of prepare_cleaned_pair().
  ASSERT_EQ(::mkdir((dir_ / "out.xml").c_str(), 0755), 0);
  const Status s = stage_and_place("x");
  EXPECT_EQ(s.ToString(), dir_ / "out.xml: Is a directory");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"out.xml"});
  EXPECT_TRUE(names_in(dir_ / "out.xml").empty());
}

// The test disk, except that the first `n` temporary names the staged file
// picks in directory `dir` are taken by a leftover of another run just
// before it creates them.
class TakenNamesDisk : public TestDisk {
 public:
  TakenNamesDisk(int n, std::string dir) : left_(n), dir_(std::move(dir)) {}
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode) override {
    // O_EXCL marks the creation of a named temporary, the point at which a name can turn out to be
    // taken.
    if ((flags & O_EXCL) != 0) take(path);
    return TestDisk::OpenAt(dir_fd, path, flags, mode);
  }
  int LinkAt(int from_dir_fd, const char* from, int to_dir_fd, const char* to,
             int flags) override {
    // An unnamed file gets its temporary name by a link instead. `to` may also be the final name,
    // which take() passes over for want of the prefix.
    take(to);
    return TestDisk::LinkAt(from_dir_fd, from, to_dir_fd, to, flags);
  }
  std::vector<std::string> taken;

 private:
  void take(const std::string& name) {
    // rfind() from position 0 tests for a prefix: it can match at the very start or not at all.
    if (left_ == 0 || name.rfind(".annosift-", 0) != 0) return;
    --left_;
    // Written directly and not through this disk, so it neither comes back here nor counts as one
    // of the disk's calls.
    write_file(dir_ + "/" + name, "leftover");
    taken.push_back(name);
  }
  int left_;
  const std::string dir_;
};

TEST_P(StagedFileTest, TakenTemporaryNamesAreSkippedAndLeftAlone) {
  write_file(dir_ / "out.xml", "old");  // so that a temporary name is needed
  // The first three names picked are taken, so that only the fourth can succeed.
  TakenNamesDisk disk(3, dir_.path());
  StagedFile file(disk);
  Status s = file.create(handle_, "out.xml", dir_ / "out.xml", 0666, true);
  if (s.ok()) s = file.write("new");
  if (s.ok()) s = file.place();
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(read_file(dir_ / "out.xml"), "new");
  std::vector<std::string> expected = disk.taken;
  // Shows that the collisions really happened; with fewer, the checks below would prove little.
  ASSERT_EQ(expected.size(), 3u);
  for (const std::string& name : expected) {
    EXPECT_EQ(read_file(dir_ / name), "leftover");
  }
  expected.push_back("out.xml");
  std::sort(expected.begin(), expected.end());
  // The three leftovers and out.xml, sorted as names_in() sorts: the file's own temporary name
  // must be gone.
  EXPECT_EQ(names_in(dir_.path()), expected);
}

// The test disk, except that closing a duplicated descriptor reports EIO,
// as NFS does for writes it could not make.
class FailingFlushDisk : public TestDisk {
 public:
  int Dup(int fd) override {
    const int copy = TestDisk::Dup(fd);
    // Remembered so that Close() can tell duplicates from the descriptors that close normally.
    duplicates_.push_back(copy);
    return copy;
  }
  int Close(int fd) override {
    const bool duplicate = std::find(duplicates_.begin(), duplicates_.end(),
                                     fd) != duplicates_.end();
    // The descriptor is really closed before the error is made up, so the test leaks none.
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
  ASSERT_TRUE(
      file.create(handle_, "out.xml", dir_ / "out.xml", 0666, true).ok());
  ASSERT_TRUE(file.write("new").ok());
  // The error has to surface while the old file still stands: once the name is replaced, a lost
  // write could no longer be undone.
  EXPECT_EQ(file.place().ToString(), dir_ / "out.xml: Input/output error");
  // Done by hand because `file` is still in scope when the directory is listed for leftovers.
  file.discard();
  EXPECT_EQ(read_file(dir_ / "out.xml"), "old");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"out.xml"});
}

// The file goes where its directory handle leads, whatever becomes of the
// directory's path between staging and placing: here it is moved aside and
// a symbolic link to another directory takes its place.
TEST_P(StagedFileTest, StaysInItsDirectoryWhenThePathIsSwapped) {
  make_dirs_or_die(dir_ / "d");
  make_dirs_or_die(dir_ / "victim");
  // A handle of its own, because this directory is about to be renamed under it.
  DirHandle d(RealDisk());
  ASSERT_TRUE(d.open(AT_FDCWD, dir_ / "d", dir_ / "d"));
  StagedFile file(RealDisk());
  ASSERT_TRUE(file.create(d, "out.xml", dir_ / "d/out.xml", 0666, true).ok());
  ASSERT_TRUE(file.write("mine").ok());
  // A rename leaves the open descriptor on the same directory, so placing must end up in "moved";
  // going by the path would lead into "victim".
  ASSERT_EQ(::rename((dir_ / "d").c_str(), (dir_ / "moved").c_str()), 0);
  ASSERT_EQ(::symlink("victim", (dir_ / "d").c_str()), 0);
  ASSERT_TRUE(file.place().ok());
  EXPECT_EQ(read_file(dir_ / "moved/out.xml"), "mine");
  EXPECT_EQ(names_in(dir_ / "moved"), std::vector<std::string>{"out.xml"});
  EXPECT_TRUE(names_in(dir_ / "victim").empty());
}

// A directory that could not be opened fails the first file meant for it,
// with the cause met when opening it.
TEST_P(StagedFileTest, FailsInADirectoryThatCouldNotBeOpened) {
  write_file(dir_ / "file", "data");
  DirHandle d(RealDisk());
  ASSERT_FALSE(d.open(AT_FDCWD, dir_ / "file", dir_ / "file"));
  StagedFile file(RealDisk());
  // The message names the file that was to be made, while the cause is the one the handle met in
  // open().
  EXPECT_EQ(
      file.create(d, "out.xml", dir_ / "file/out.xml", 0666, true).ToString(),
      dir_ / "file/out.xml: Not a directory");
  EXPECT_EQ(read_file(dir_ / "file"), "data");
}

// Placing ahead of the turn: only an unnamed file, only at a free name, and
// never over anything; what it placed can be taken back unless the name
// has been taken over since.
TEST_P(StagedFileTest, PlacesAheadOnlyAtAFreeNameAndCanTakeItBack) {
  const bool named = GetParam();
  auto staged = [&](StagedFile* file, const std::string& content) {
    ASSERT_TRUE(
        file->create(handle_, "out.xml", dir_ / "out.xml", 0666, true).ok());
    ASSERT_TRUE(file->write(content).ok());
  };
  {
    StagedFile file(RealDisk());
    staged(&file, "ahead");
    // Succeeds for an unnamed file at a free name; a named temporary declines even though the name
    // is free.
    ASSERT_EQ(file.place_if_absent(), !named);
    if (named) {
      // A named temporary waits for place(), which then does the whole job.
      EXPECT_FALSE(::access((dir_ / "out.xml").c_str(), F_OK) == 0);
      ASSERT_TRUE(file.place().ok());
    } else {
      EXPECT_EQ(read_file(dir_ / "out.xml"), "ahead");
      // Removes the name again, after which the same object can be staged anew, as the next lines
      // do.
      EXPECT_TRUE(file.withdraw());
      EXPECT_TRUE(names_in(dir_.path()).empty());
      staged(&file, "ahead");
      ASSERT_TRUE(file.place().ok());
    }
    EXPECT_EQ(read_file(dir_ / "out.xml"), "ahead");
  }
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"out.xml"});

  // Something stands at the name: nothing changes until place().
  {
    StagedFile file(RealDisk());
    staged(&file, "second");
    EXPECT_FALSE(file.place_if_absent());
    EXPECT_EQ(read_file(dir_ / "out.xml"), "ahead");
    // True means that nothing of this file is left at the name, also when nothing was put there.
    // withdraw_cleaned_pair() relies on it: only then does it take back the image.
    EXPECT_TRUE(file.withdraw());  // nothing was placed ahead
    EXPECT_EQ(read_file(dir_ / "out.xml"), "ahead");
    // Neither the declined attempt nor withdraw() drops the staged content, so place() can still
    // replace the old file.
    ASSERT_TRUE(file.place().ok());
    EXPECT_EQ(read_file(dir_ / "out.xml"), "second");
  }
  // What follows needs a file that was placed ahead, which a named temporary never is.
  if (named) return;

  // Placed ahead, then confirmed or left by discard(): it stays, and
  // withdraw() no longer touches it.
  ASSERT_EQ(::unlink((dir_ / "out.xml").c_str()), 0);
  {
    StagedFile file(RealDisk());
    staged(&file, "kept");
    ASSERT_TRUE(file.place_if_absent());
    EXPECT_EQ(file.state(), StagedFile::State::kPlacedAhead);
    // From here the file belongs to the output: the object is empty, and the withdraw() below
    // succeeds without removing anything.
    file.confirm();
    EXPECT_EQ(file.state(), StagedFile::State::kEmpty);
    EXPECT_TRUE(file.withdraw());
  }
  EXPECT_EQ(read_file(dir_ / "out.xml"), "kept");
  ASSERT_EQ(::unlink((dir_ / "out.xml").c_str()), 0);
  {
    StagedFile file(RealDisk());
    staged(&file, "left");
    // The destructor runs with the file placed ahead and unconfirmed, and must leave it; only
    // withdraw() takes it back.
    ASSERT_TRUE(file.place_if_absent());
  }
  EXPECT_EQ(read_file(dir_ / "out.xml"), "left");

  // Replaced by someone else after it was placed ahead: withdraw() spares
  // the newcomer.
  ASSERT_EQ(::unlink((dir_ / "out.xml").c_str()), 0);
  {
    StagedFile file(RealDisk());
    staged(&file, "mine");
    ASSERT_TRUE(file.place_if_absent());
    write_file(dir_ / "other", "theirs");
    // Puts a different file at the same name, so withdraw() cannot go by the name alone.
    ASSERT_EQ(::rename((dir_ / "other").c_str(), (dir_ / "out.xml").c_str()),
              0);
    // Still true, since its own file is no longer there, even though the name is.
    EXPECT_TRUE(file.withdraw());
  }
  EXPECT_EQ(read_file(dir_ / "out.xml"), "theirs");
}

// false runs with unnamed files and true with named temporaries.
INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, StagedFileTest, ::testing::Bool());

// An input and an output dataset side by side, with both output directories open and the input's
// directories guarded. The tests parse a document and send it through output() as the entry "a".
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dirs_or_die(dir_ / "in/Annotations");
    make_dirs_or_die(dir_ / "in/JPEGImages");
    make_dirs_or_die(dir_ / "out/Annotations");
    make_dirs_or_die(dir_ / "out/JPEGImages");
    write_file(image_, "\xff\xd8 jpeg bytes \xff\xd9");
    ASSERT_TRUE(xml_dir_.open(AT_FDCWD, dir_ / "out/Annotations",
                              dir_ / "out/Annotations"));
    ASSERT_TRUE(jpg_dir_.open(AT_FDCWD, dir_ / "out/JPEGImages",
                              dir_ / "out/JPEGImages"));
    make_dirs_or_die(dir_ / "in/ImageSets/Main");
    make_dirs_or_die(dir_ / "in/JPEGImages/sub");
    // The root is guarded by itself and the three below as whole trees, so that a place deep
    // inside them, such as JPEGImages/sub, is refused too.
    input_.add_dir(RealDisk(), dir_ / "in");
    for (const char* tree :
         {"in/Annotations", "in/JPEGImages", "in/ImageSets"}) {
      input_.add_tree(RealDisk(), dir_ / tree);
    }
  }
  void parse(const std::string& xml) {
    ASSERT_TRUE(parse_xml_buffer(xml, "a.xml", &tree_).ok());
  }
  // Stages and places one entry, counting it as kept or dropped once it
  // is in place.
  Status output(Disk& disk) {
    // Local to the call, so whatever was staged but not placed is gone before a test lists the
    // directories.
    PreparedPair pair(disk);
    const OutputDirs dirs{xml_dir_, jpg_dir_, input_};
    const std::string xml_out = dir_ / "out/Annotations/a.xml";
    // Only an object directly under the root keeps the entry; find() is not asked about deeper
    // ones.
    const bool kept = tree_.find(tree_.root(), "object") != Document::kNone;
    if (kept) {
      scratch_.clear();
      // The text is complete before anything is staged, so a tree that cannot be written fails
      // with the output untouched.
      Status s = write_xml(tree_, xml_out, &scratch_);
      if (!s.ok()) return s;
    }
    Status s =
        prepare_cleaned_pair(disk, kept ? &scratch_ : nullptr, image_, dirs,
                             xml_out, dir_ / "out/JPEGImages/a.jpg", &pair);
    if (!s.ok()) return s;
    s = place_cleaned_pair(&pair);
    // Counted after placing, so a failed entry adds to neither counter. The conditional yields the
    // counter itself, which is then incremented.
    if (s.ok()) ++(pair.kept ? kept_ : dropped_);
    return s;
  }

  ScratchDir dir_;
  DirHandle xml_dir_{RealDisk()};
  DirHandle jpg_dir_{RealDisk()};
  InputGuard input_;
  // Built from dir_, which therefore has to be declared before it.
  std::string image_ = dir_ / "in/JPEGImages/a.jpg";
  Document tree_;
  uint64_t kept_ = 0;
  uint64_t dropped_ = 0;
  std::string scratch_;
};

TEST_F(OutputTest, KeptEntryWritesBothFiles) {
  parse("<?xml version='1.0'?><a><object>x</object></a>");
  // Has execute bits, which no file made with 0666 would get, so the copy's mode can only come
  // from the source.
  ASSERT_EQ(::chmod(image_.c_str(), 0751), 0);
  ASSERT_TRUE(output(RealDisk()).ok());
  // The XML declaration is gone: the annotation is written from the tree, not copied from the
  // input text.
  EXPECT_EQ(read_file(dir_ / "out/Annotations/a.xml"),
            "<a><object>x</object></a>");
  EXPECT_EQ(read_file(dir_ / "out/JPEGImages/a.jpg"), read_file(image_));
  EXPECT_EQ(mode_of(dir_ / "out/JPEGImages/a.jpg"), 0751u);
  EXPECT_EQ(dropped_, 0u);
  EXPECT_EQ(kept_, 1u);
}

TEST_F(OutputTest, EntryWithoutDirectObjectsIsDroppedAndCounted) {
  // The second document has an object one level too deep and an "Object" in the wrong case;
  // neither counts.
  for (const char* xml : {"<a/>", "<a><part><object/></part><Object/></a>"}) {
    parse(xml);
    ASSERT_TRUE(output(RealDisk()).ok());
  }
  EXPECT_EQ(dropped_, 2u);
  EXPECT_EQ(kept_, 0u);
  EXPECT_TRUE(names_in(dir_ / "out/Annotations").empty());
  EXPECT_TRUE(names_in(dir_ / "out/JPEGImages").empty());
}

// A background image goes alone, whether placed in its turn or ahead, and
// one placed ahead is taken back when its turn never came.
TEST_F(OutputTest, AnImageOnlyEntryPlacesTheImageAlone) {
  const OutputDirs dirs{xml_dir_, jpg_dir_, input_};
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead);
    for (bool confirmed : {true, false}) {
      PreparedPair pair(RealDisk());
      pair.image_only = true;
      pair.place_ahead = ahead;
      const std::string unused = "never written";
      ASSERT_TRUE(prepare_cleaned_pair(RealDisk(), &unused, image_, dirs, "",
                                       dir_ / "out/JPEGImages/a.jpg", &pair)
                      .ok());
      if (confirmed) {
        ASSERT_TRUE(place_cleaned_pair(&pair).ok());
        EXPECT_EQ(read_file(dir_ / "out/JPEGImages/a.jpg"), read_file(image_));
      } else {
        // Placed at once when ahead, else not before its turn.
        EXPECT_EQ(names_in(dir_ / "out/JPEGImages").size(), ahead ? 1u : 0u);
        withdraw_cleaned_pair(&pair);
      }
      EXPECT_TRUE(names_in(dir_ / "out/Annotations").empty());
      EXPECT_EQ(names_in(dir_ / "out/JPEGImages"),
                confirmed ? std::vector<std::string>{"a.jpg"}
                          : std::vector<std::string>{});
      ASSERT_EQ(::unlink((dir_ / "out/JPEGImages/a.jpg").c_str()) == 0,
                confirmed);
    }
  }
}

TEST_F(OutputTest, RefusesToCopyAnImageOntoItself) {
  parse("<a><object/></a>");
  ASSERT_EQ(::symlink(image_.c_str(), (dir_ / "out/JPEGImages/a.jpg").c_str()),
            0);
  const Status s = output(RealDisk());
  EXPECT_EQ(s.code(), Status::Code::kRefused);
  EXPECT_EQ(s.ToString(),
            dir_ / "out/JPEGImages/a.jpg: is the same file as " + image_);
  EXPECT_EQ(read_file(image_), "\xff\xd8 jpeg bytes \xff\xd9");
  // The image is placed first, so its refusal ends place_cleaned_pair() before the annotation's
  // turn.
  EXPECT_TRUE(names_in(dir_ / "out/Annotations").empty());
  EXPECT_EQ(kept_, 0u);
}

// A directory standing at the image's output path, itself or through a
// symbolic link, receives the copy inside it, under the source's name;
// unless it is a directory of the input, which fails the entry before
// anything of it is written.
TEST_F(OutputTest, DirectoryAtTheImagePathReceivesTheCopyUnlessItIsTheInputs) {
  parse("<a><object/></a>");
  make_dirs_or_die(dir_ / "elsewhere");
  const struct {
    const char* link_to;  // nullptr: a directory of its own
    const char* copy;     // where the copy lands, or nullptr: refused
  } cases[] = {
      {nullptr, "out/JPEGImages/a.jpg/a.jpg"},
      {"../../elsewhere", "elsewhere/a.jpg"},
      {"../../in/Annotations", nullptr},
      {"../../in/JPEGImages", nullptr},
      {"../../in", nullptr},
      {"../../in/ImageSets/Main", nullptr},
      {"../../in/JPEGImages/sub", nullptr},
  };
  // The links are resolved from out/JPEGImages, so "../../elsewhere" leads to "elsewhere" in the
  // scratch directory.
  const std::string at = dir_ / "out/JPEGImages/a.jpg";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link_to ? c.link_to : "directory");
    if (c.link_to == nullptr) {
      make_dirs_or_die(at);
    } else {
      ASSERT_EQ(::symlink(c.link_to, at.c_str()), 0);
    }
    const Status s = output(RealDisk());
    if (c.copy != nullptr) {
      ASSERT_TRUE(s.ok()) << s.ToString();
      EXPECT_EQ(read_file(dir_ / c.copy), read_file(image_));
      EXPECT_EQ(names_in(dir_ / "out/Annotations"),
                std::vector<std::string>{"a.xml"});
      // The copy and the annotation go before the next case, and the directory has to be empty to
      // be removed below.
      ASSERT_EQ(::unlink((dir_ / c.copy).c_str()), 0);
      ASSERT_EQ(::unlink((dir_ / "out/Annotations/a.xml").c_str()), 0);
    } else {
      EXPECT_EQ(s.code(), Status::Code::kRefused);
      EXPECT_EQ(s.ToString(), at + ": is a directory of the input dataset");
      // The annotation was staged before the directory was looked at, but staging makes nothing
      // visible and the pair was never placed.
      EXPECT_TRUE(names_in(dir_ / "out/Annotations").empty());
      // The input is listed as well, since a copy let through would have landed in one of these
      // directories.
      EXPECT_EQ(names_in(dir_ / "in/Annotations"), std::vector<std::string>{});
      EXPECT_EQ(names_in(dir_ / "in/JPEGImages"),
                (std::vector<std::string>{"a.jpg", "sub"}));
      EXPECT_EQ(
          names_in(dir_ / "in"),
          (std::vector<std::string>{"Annotations", "ImageSets", "JPEGImages"}));
      EXPECT_EQ(names_in(dir_ / "in/ImageSets/Main"),
                std::vector<std::string>{});
      EXPECT_EQ(names_in(dir_ / "in/JPEGImages/sub"),
                std::vector<std::string>{});
    }
    // remove() takes away a symbolic link as well as an empty directory, so it serves both kinds
    // of case.
    ASSERT_EQ(::remove(at.c_str()), 0);
  }
}

// Runs `change` once, before the first byte of any file is read or copied.
class ChangingDisk : public TestDisk {
 public:
  explicit ChangingDisk(std::function<void()> change)
      : change_(std::move(change)) {}
  ssize_t Read(int fd, void* buf, size_t count) override {
    // The copy may go through Read() or CopyFileRange(), so both carry the hook and whichever
    // comes first sets it off.
    change_once();
    return TestDisk::Read(fd, buf, count);
  }
  ssize_t CopyFileRange(int fd_in, int fd_out, size_t count) override {
    change_once();
    return TestDisk::CopyFileRange(fd_in, fd_out, count);
  }

 private:
  void change_once() {
    // exchange() empties change_ before the function runs, so that later reads find nothing to
    // call.
    if (change_) std::exchange(change_, nullptr)();
  }
  std::function<void()> change_;
};

// An image that is cut short or grows while it is copied fails the entry,
// which leaves nothing in the output: the copy might match neither version.
TEST_F(OutputTest, AnImageThatChangesWhileItIsCopiedFailsTheEntry) {
  parse("<a><object/></a>");
  // A local copy, because a lambda cannot capture a member by its name alone.
  const std::string image = image_;
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"truncated", [image] { ASSERT_EQ(::truncate(image.c_str(), 4), 0); }},
      {"grown",
       [image] {
         const int fd = ::open(image.c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, "more", 4), 4);
         ::close(fd);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the image that the case before cut short or lengthened.
    write_file(image_, "\xff\xd8 jpeg bytes \xff\xd9");
    ChangingDisk disk(c.change);
    const Status s = output(disk);
    EXPECT_EQ(s.code(), Status::Code::kRefused);
    // By the time the hook runs the image is already open and its status taken, so
    // check_unchanged() finds a different size after the copy.
    EXPECT_EQ(s.ToString(), image_ + ": changed while it was being copied");
    EXPECT_TRUE(names_in(dir_ / "out/Annotations").empty());
    EXPECT_TRUE(names_in(dir_ / "out/JPEGImages").empty());
  }
}

TEST_F(OutputTest, UnwritableNameFailsBeforeAnythingIsWritten) {
  // The name has a letter outside ASCII: it parses, but write_xml() fails on it, so
  // prepare_cleaned_pair() is never reached.
  parse("<a><object><na\xc3\xafve/></object></a>");
  const Status s = output(RealDisk());
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.ToString().find(dir_ / "out/Annotations/a.xml"),
            std::string::npos);
  EXPECT_TRUE(names_in(dir_ / "out/Annotations").empty());
  EXPECT_TRUE(names_in(dir_ / "out/JPEGImages").empty());
}

TEST_F(OutputTest, AnyFailedCallLeavesNoAnnotationWithoutItsImage) {
  parse("<a><object>x</object></a>");
  TestDisk counting;
  ASSERT_TRUE(output(counting).ok());
  const uint64_t calls = counting.calls();
  ASSERT_GT(calls, 3u);
  const uint64_t swept = for_every_call([&](uint64_t n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    for (const char* dir : {"out/Annotations", "out/JPEGImages"}) {
      for (const std::string& name : names_in(dir_ / dir)) {
        EXPECT_EQ(::unlink((dir_ / dir + "/" + name).c_str()), 0);
      }
    }
    TestDisk disk;
    disk.fail_call(n, EIO);
    const Status s = output(disk);
    if (disk.failed_call().empty()) return false;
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
    return true;
  });
  EXPECT_EQ(swept, calls);
}

}  // namespace
}  // namespace annosift
