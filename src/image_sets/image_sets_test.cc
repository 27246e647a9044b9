/*
 * Runs the finding, carrying and reading of split lists on real directory trees in scratch
 * directories. The fixture builds an input that mixes lists to be carried with entries to be left
 * alone, and keeps the stems a and c. carry() finds the lists and hands them to carry_into(),
 * which opens the output root and carries them; a test that calls the two steps itself can change
 * the output in between, as when a link is planted late. The last test repeats a whole carry with
 * one call failing at a time and checks what is left on disk.
 */
#include "image_sets/image_sets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "fs/file_ops.h"
#include "output/staged_file.h"
#include "testing/call_sweep.h"
#include "testing/scratch_dir.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

// Every path below `dir`, without reading a file (the fixture holds a
// FIFO).
std::set<std::string> names_below(const std::string& dir) {
  std::set<std::string> names;
  // The iterator names symbolic links but does not descend through those that lead to directories,
  // so a link never pulls another tree into the set.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    names.insert(entry.path().string());
  }
  return names;
}

// Cuts at the last slash. A path without one comes back whole, as rfind() then gives npos.
std::string parent_of(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// The files below `dir`, without the directories.
std::map<std::string, std::string> files_below(const std::string& dir) {
  std::map<std::string, std::string> files = snapshot(dir);
  // A directory stands in the snapshot with "/" as its content, so a fixture file holding exactly
  // that text would be dropped too.
  std::erase_if(files, [](const auto& file) { return file.second == "/"; });
  return files;
}

// The input tree, the frozen stems and the results of the last carry. The trees are built anew for
// each test, so tests may alter them freely.
class ImageSetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"Main", "Segmentation", "Main/deeper", "Empty"}) {
      make_dirs_or_die(in_ / "ImageSets/" + dir);
    }
    write_file(in_ / "ImageSets/Main/train.txt", "a\nb\nc\n");
    // CRLF line ends, and a last line without any: "c\r\n" must come out with its own line end,
    // and "d" must still count as a line.
    write_file(in_ / "ImageSets/Main/val.txt", "b\r\nc\r\nd");
    // Fields after the stem must not disturb the match and must be copied with their spacing: "a
    // 1" stays as it is.
    write_file(in_ / "ImageSets/Main/dog_train.txt", "a  1\nb -1\nc  0\n");
    write_file(in_ / "ImageSets/Main/notes.md", "a\n");
    write_file(in_ / "ImageSets/Main/deeper/x.txt", "a\n");
    // The names of this directory and of the FIFO below fit a list, but their kinds do not.
    // Opening a FIFO for reading can block until a writer comes, so a search that opened it could
    // hang the test.
    make_dirs_or_die(in_ / "ImageSets/Main/dir.txt");
    ASSERT_EQ(::mkfifo((in_ / "ImageSets/Main/fifo.txt").c_str(), 0600), 0);
    // The relative target is resolved from the link's own directory, so this is Main/train.txt
    // under a second name, and it is carried as a list of its own.
    ASSERT_EQ(
        ::symlink("train.txt", (in_ / "ImageSets/Main/linked.txt").c_str()), 0);
    // A link to nothing has to be skipped like any other entry that is no regular file, not
    // reported as a failure.
    ASSERT_EQ(::symlink("none", (in_ / "ImageSets/Main/dangling.txt").c_str()),
              0);
    write_file(in_ / "ImageSets/Segmentation/train.txt", "d\nc\n");
    write_file(in_ / "ImageSets/readme.txt", "a\n");
    // With a and c as the stems, the lines of b and d are the ones dropped.
    stems_.add("c");
    stems_.add("a");
    stems_.freeze();
  }
  // Finds the lists of `in` (default: in_) and carries them to `out`.
  Status carry(Disk& disk, const std::string& out, bool write = true,
               const std::string& in = "") {
    // An empty `in` stands for the fixture's input. The results are cleared first because carrying
    // appends to them.
    const std::string& root = in.empty() ? in_.path() : in;
    results_.clear();
    ImageSets sets;
    Status s = find_image_sets(disk, root, out, &sets);
    // A refusal while finding ends here, before carry_into() makes the output root.
    if (!s.ok()) return s;
    return carry_into(disk, sets, out, write, root);
  }
  // Carries `sets` into the output root `out`, made and opened first as
  // the run does.
  Status carry_into(Disk& disk, const ImageSets& sets, const std::string& out,
                    bool write = true, const std::string& in = "") {
    // Leaves results_ as it is, so a test that calls this directly clears it beforehand.
    const std::string& root = in.empty() ? in_.path() : in;
    DirHandle out_root(disk);
    // Without `write` the handle stays unopened and no directory is made, which lets the dry run
    // check that the output does not appear.
    if (write) {
      Status s = make_dirs(disk, out);
      if (!s.ok()) return s;
      out_root.open(AT_FDCWD, out, out);
    }
    return carry_image_sets(disk, sets, root, out_root, stems_, write,
                            /*sync=*/false, &results_);
  }

  ScratchDir in_;
  ScratchDir out_;
  StemSet stems_;
  std::vector<ImageSetResult> results_;
};

// What the fixture's lists become, keyed by path below the output root. Segmentation's "d\nc\n"
// keeps one line of two, and val.txt keeps "c\r\n" of three.
const std::map<std::string, std::string> kCarried = {
    {"/ImageSets/Main/dog_train.txt", "a  1\nc  0\n"},
    {"/ImageSets/Main/linked.txt", "a\nc\n"},
    {"/ImageSets/Main/train.txt", "a\nc\n"},
    {"/ImageSets/Main/val.txt", "c\r\n"},
    {"/ImageSets/Segmentation/train.txt", "c\n"},
};

TEST_F(ImageSetsTest, CarriesEveryListOfEveryDirectoryFiltered) {
  TestDisk disk;
  ASSERT_TRUE(carry(disk, out_.path()).ok());
  EXPECT_EQ(files_below(out_.path()), kCarried);
  // Path, lines read, lines kept. val.txt counts 3 lines although the last has no line end, and
  // keeps 1.
  const std::vector<std::tuple<std::string, uint64_t, uint64_t>> expected = {
      {"ImageSets/Main/dog_train.txt", 3, 2},
      {"ImageSets/Main/linked.txt", 3, 2},
      {"ImageSets/Main/train.txt", 3, 2},
      {"ImageSets/Main/val.txt", 3, 1},
      {"ImageSets/Segmentation/train.txt", 2, 1},
  };
  ASSERT_EQ(results_.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(std::tie(results_[k].path, results_[k].lines, results_[k].kept),
              expected[k]);
  }
  // A directory without lists is not made in the output.
  EXPECT_FALSE(path_exists(RealDisk(), out_ / "ImageSets/Empty"));
}

TEST_F(ImageSetsTest, ReadsTheSplitsOfMainWithoutTheListsOfAClass) {
  // Sorts between linked and train, so it becomes split 1. Its lines are e after two blanks with a
  // further field, a blank line, and e again after a carriage return.
  write_file(in_ / "ImageSets/Main/test.txt", "  e extra\n\n\re\n");
  ImageSets sets;
  ASSERT_TRUE(find_image_sets(RealDisk(), in_.path(), out_.path(), &sets).ok());
  SplitMembership splits;
  ASSERT_TRUE(
      read_split_membership(RealDisk(), sets, in_.path(), &splits).ok());
  // dog_train is of one class; Segmentation's lists are not the splits.
  EXPECT_EQ(splits.names,
            (std::vector<std::string>{"linked", "test", "train", "val"}));
  // The numbers index the names above: 0 linked, 1 test, 2 train, 3 val. Stem a is in linked and
  // train, hence {0, 2}; e is listed twice in test, yet has index 1 once.
  const std::map<std::string, std::vector<uint16_t>, std::less<>> expected = {
      {"a", {0, 2}},
      {"b", {0, 2, 3}},
      {"c", {0, 2, 3}},
      {"d", {3}},
      {"e", {1}}};
  EXPECT_EQ(splits.of_stem, expected);
  // A list that cannot be read fails, naming it.
  ASSERT_EQ(::chmod((in_ / "ImageSets/Main/val.txt").c_str(), 0), 0);
  // A privileged user can read the file even with mode 0, so the failure is checked only where the
  // mode really denies access.
  if (::access((in_ / "ImageSets/Main/val.txt").c_str(), R_OK) != 0) {
    const Status s =
        read_split_membership(RealDisk(), sets, in_.path(), &splits);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.path(), in_ / "ImageSets/Main/val.txt");
  }
}

TEST_F(ImageSetsTest, ReplacesAnExistingListAndWritesNothingWhenNotWriting) {
  make_dirs_or_die(out_ / "ImageSets/Main");
  // The old text is longer than the new list, so writing over it without cutting it off would
  // leave a tail that the comparison shows.
  write_file(out_ / "ImageSets/Main/train.txt",
             "old, longer than the new one\n");
  ASSERT_EQ(::chmod((out_ / "ImageSets/Main/train.txt").c_str(), 0640), 0);
  TestDisk disk;
  ASSERT_TRUE(carry(disk, out_.path()).ok());
  EXPECT_EQ(files_below(out_.path()), kCarried);
  struct stat st;
  ASSERT_EQ(::stat((out_ / "ImageSets/Main/train.txt").c_str(), &st), 0);
  // The replaced file's permissions carry over to the new one; the mask strips the file type from
  // st_mode.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  ScratchDir dry;
  ASSERT_TRUE(carry(disk, dry / "out", /*write=*/false).ok());
  // A dry run still reports one result per list, though it makes nothing, not even the output
  // root.
  EXPECT_EQ(results_.size(), kCarried.size());
  EXPECT_FALSE(path_exists(RealDisk(), dry / "out"));
}

// A missing ImageSets is no error: the carry succeeds with no results and makes no ImageSets in
// the output.
TEST_F(ImageSetsTest, NothingToDoWithoutImageSets) {
  ScratchDir bare;
  TestDisk disk;
  results_.clear();
  ASSERT_TRUE(carry(disk, out_.path(), true, bare.path()).ok());
  EXPECT_TRUE(results_.empty());
  EXPECT_TRUE(files_below(out_.path()).empty());
  EXPECT_FALSE(path_exists(RealDisk(), out_ / "ImageSets"));
}

// Lists go directory by directory, each in the byte order of the names:
// not in the byte order of the whole paths, in which "Main-x/a.txt" would
// come before "Main/a.txt".
TEST_F(ImageSetsTest, ListsGoByDirectoryThenByName) {
  ScratchDir in;
  // Made in the reverse of the expected order, so that order of creation cannot pass for sorting.
  // "Main" is a prefix of "Main-x" and sorts first, while '-' (0x2D) would put the longer path
  // before '/' (0x2F).
  for (const char* list : {"Main-x/a.txt", "Main/b.txt", "Main/a.txt"}) {
    make_dirs_or_die(parent_of(in / "ImageSets/" + list));
    write_file(in / "ImageSets/" + list, "a\n");
  }
  TestDisk disk;
  ASSERT_TRUE(carry(disk, out_.path(), false, in.path()).ok());
  std::vector<std::string> paths;
  for (const ImageSetResult& result : results_) paths.push_back(result.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"ImageSets/Main/a.txt",
                                             "ImageSets/Main/b.txt",
                                             "ImageSets/Main-x/a.txt"}));
}

TEST_F(ImageSetsTest, RefusesTheInputsOwnDirectoriesAndAFileAsImageSets) {
  make_dirs_or_die(out_ / "ImageSets");
  ASSERT_EQ(::symlink((in_ / "ImageSets/Main").c_str(),
                      (out_ / "ImageSets/Main").c_str()),
            0);
  TestDisk disk;
  const Status s = carry(disk, out_.path());
  EXPECT_EQ(s.code(), Status::Code::kRefused);
  EXPECT_EQ(s.ToString(), out_ / "ImageSets/Main: is the same directory as " +
                              in_.path() + "/ImageSets/Main");
  // Main is refused before anything is made, so the directory beside it is missing as well.
  EXPECT_FALSE(path_exists(RealDisk(), out_ / "ImageSets/Segmentation"));
  EXPECT_EQ(read_file(in_ / "ImageSets/Main/train.txt"), "a\nb\nc\n");

  // Crossed: the output's ImageSets is the input's Annotations.
  make_dirs_or_die(in_ / "Annotations");
  ScratchDir crossed;
  ASSERT_EQ(
      ::symlink((in_ / "Annotations").c_str(), (crossed / "ImageSets").c_str()),
      0);
  EXPECT_EQ(carry(disk, crossed.path()).ToString(),
            crossed / "ImageSets: is the same directory as " + in_.path() +
                "/Annotations");
  EXPECT_FALSE(path_exists(RealDisk(), in_ / "Annotations/Main"));

  // A plain file in the place of the input's ImageSets is an error that names it, unlike a missing
  // one, which means no lists.
  ScratchDir file_root;
  write_file(file_root / "ImageSets", "");
  results_.clear();
  EXPECT_EQ(carry(disk, out_ / "x", true, file_root.path()).ToString(),
            file_root / "ImageSets: Not a directory");

  // Linked in after the lists were found: refused as opened, nothing
  // written through it.
  ScratchDir late;
  ImageSets sets;
  // The output is still empty here, so finding succeeds and the refusal below has to come from the
  // check on the opened directory.
  ASSERT_TRUE(find_image_sets(disk, in_.path(), late.path(), &sets).ok());
  make_dirs_or_die(late / "ImageSets");
  ASSERT_EQ(::symlink((in_ / "ImageSets/Segmentation").c_str(),
                      (late / "ImageSets/Segmentation").c_str()),
            0);
  results_.clear();
  EXPECT_EQ(carry_into(disk, sets, late.path()).ToString(),
            late / "ImageSets/Segmentation: is the same directory as " +
                in_.path() + "/ImageSets/Segmentation");
  EXPECT_EQ(read_file(in_ / "ImageSets/Segmentation/train.txt"), "d\nc\n");
  // Main comes before Segmentation, but its lists are put in place only after all are staged, so
  // the refusal of the second directory leaves none in the first.
  EXPECT_FALSE(path_exists(RealDisk(), late / "ImageSets/Main/train.txt"));
}

// An output ImageSets, or a directory in it, that leads anywhere into the
// input's Annotations, JPEGImages or ImageSets, however deep, is refused:
// when the lists are found, and when it was linked in only afterwards, as
// it is opened; nothing is made or written in the input either way.
TEST_F(ImageSetsTest, RefusesDirectoriesDeepInTheInputsTrees) {
  make_dirs_or_die(in_ / "JPEGImages/sub");
  // Taken after the last directory is added to the input; the comparison at the end then shows any
  // name made or removed there.
  const std::set<std::string> before = names_below(in_.path());
  ScratchDir early;
  // The link leads below JPEGImages, not to it, so the message says "lies in" and names the tree
  // instead of "is the same directory as".
  ASSERT_EQ(::symlink((in_ / "JPEGImages/sub").c_str(),
                      (early / "ImageSets").c_str()),
            0);
  TestDisk disk;
  EXPECT_EQ(carry(disk, early.path()).ToString(),
            early / "ImageSets: lies in the input directory " + in_.path() +
                "/JPEGImages");

  for (const char* target : {"ImageSets/Main/deeper", "JPEGImages/sub"}) {
    SCOPED_TRACE(target);
    ScratchDir late;
    ImageSets sets;
    ASSERT_TRUE(find_image_sets(disk, in_.path(), late.path(), &sets).ok());
    make_dirs_or_die(late / "ImageSets");
    ASSERT_EQ(
        ::symlink((in_ / target).c_str(), (late / "ImageSets/Main").c_str()),
        0);
    results_.clear();
    // Takes the characters before the first slash: "ImageSets/Main/deeper" gives "ImageSets", as
    // find() returns 9. The message names this outer tree, not Main.
    const std::string tree(target, std::string_view(target).find('/'));
    EXPECT_EQ(carry_into(disk, sets, late.path()).ToString(),
              late / "ImageSets/Main: lies in the input directory " +
                  in_.path() + "/" + tree);
  }
  EXPECT_EQ(names_below(in_.path()), before);
  EXPECT_EQ(read_file(in_ / "ImageSets/Main/train.txt"), "a\nb\nc\n");
}

// Any failed call: the carry fails with that call's cause, leaves no
// temporary, and the lists in place are whole and come before every list
// missing (none is put in place before all are staged).
TEST_F(ImageSetsTest, AnyFailedCallLeavesWholeListsOnly) {
  // The order in which the lists are put in place, needed to tell an allowed prefix from a gap.
  const std::vector<std::string> order = {
      "/ImageSets/Main/dog_train.txt", "/ImageSets/Main/linked.txt",
      "/ImageSets/Main/train.txt", "/ImageSets/Main/val.txt",
      "/ImageSets/Segmentation/train.txt"};
  for (const bool named : {false, true}) {
    // This setting is shared by the whole process, so both kinds of temporary are swept in turn
    // and it is set back after the loop.
    StagedFile::force_named_temporaries_for_testing(named);
    // A carry without failures counts the calls, which gives the least number the sweep has to
    // reach.
    TestDisk counting;
    ScratchDir first;
    ASSERT_TRUE(carry(counting, first / "out").ok());
    size_t failures = 0;
    const uint64_t swept = for_every_call([&](uint64_t n) {
      SCOPED_TRACE("call " + std::to_string(n) + (named ? ", named" : ""));
      ScratchDir fresh;
      TestDisk disk;
      disk.fail_call(n, EIO);
      const Status s = carry(disk, fresh / "out");
      const auto files = files_below(fresh / "out");
      // A carry may succeed although a call failed, and its lists must then be complete. When no
      // call failed, n is past the last one, and returning false ends the sweep.
      if (s.ok()) {
        EXPECT_EQ(files, kCarried) << disk.failed_call();
        return !disk.failed_call().empty();
      }
      ++failures;
      EXPECT_EQ(s.error_number(), EIO) << s.ToString();
      // Counts the lists present from the start of the order up to the first missing one. With
      // dog_train and train but no linked, this is 1 while two files exist, so the comparison
      // fails; a leftover temporary shows the same way.
      size_t present = 0;
      while (present < order.size() && files.count(order[present])) ++present;
      EXPECT_EQ(files.size(), present) << disk.failed_call();
      for (const auto& [rel, content] : files) {
        EXPECT_EQ(content, kCarried.at(rel)) << rel;
      }
      return true;
    });
    EXPECT_GE(swept, counting.calls());
    // Guards against a sweep in which every injected failure was swallowed and the checks above
    // never ran.
    EXPECT_GT(failures, 0u);
  }
  StagedFile::force_named_temporaries_for_testing(false);
}

}  // namespace
}  // namespace annosift
