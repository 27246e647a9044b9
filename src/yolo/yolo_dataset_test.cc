/*
 * Checks a YOLO dataset from its files on disk to the rewritten label text. The fixture lays out a
 * scratch dataset, and its clean() takes one label text through reading, judging, editing and
 * writing; most tests assert on the returned text and on the sample and removals left in the
 * fixture. One source object, made by the reader, must go to read() first and then to the writer.
 * The other tests call the reader directly for listing, pairing images, background images and
 * classes.txt.
 */
#include "yolo/yolo_dataset.h"

#include <gtest/gtest.h>

#include "annotation/filter.h"
#include "base/run_counters.h"
#include "fs/name_list.h"
#include "sample/edits.h"
#include "testing/scratch_dir.h"

namespace annosift {
namespace {

// A dataset of images/a.png (24 by 16 pixels) and labels/a.txt, with the
// classes cat and dog, read, judged and written back as a run does.
class YoloDatasetTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test and each parameter, so every one starts with its
  // own directory tree. The folders are made first because the files are written into them.
  YoloDatasetTest() {
    make_dirs_or_die(dir_ / "images");
    make_dirs_or_die(dir_ / "labels");
    write_file(dir_ / "images/a.png",
               read_file(ANNOSIFT_IMAGE_TESTDATA "/plain.png"));
  }

  YoloReader reader() {
    return YoloReader(RealDisk(), dir_ / "labels", dir_ / "images",
                      {".jpg", ".png"}, {"cat", "dog"});
  }

  // Reads, judges with `rules` and writes labels/a.txt holding `text`;
  // the cleaned file's text goes to *written.
  Status clean(const std::string& text, const RuleOptions& rules,
               std::string* written) {
    // Overwrites the label file on each call, so a test may call clean() repeatedly in a loop.
    write_file(dir_ / "labels/a.txt", text);
    const YoloReader in = reader();
    auto source = in.new_source();
    Status s = in.read("a", source.get(), &sample_);
    if (!s.ok()) return s;
    EditList edits;
    // Emptied per call so that removals_ describes the latest text only; counts_ is not reset
    // here.
    removals_ = Removals();
    // The image's size is handed over only when clipping is on; otherwise a default ImageSize goes
    // in. The box in no_whole_pixel_goes_as_invalid is still judged invalid without it.
    s = judge_sample(sample_, rules.clip ? sample_.declared.size : ImageSize(),
                     rules, &counts_, &removals_, &edits);
    if (!s.ok()) return s;
    // Edits go to a copy, so sample_ keeps the objects as they were read and tests can inspect
    // them after clean() returns.
    Sample cleaned = sample_;
    apply_edits(edits, &cleaned);
    return YoloLabelWriter({"cat", "dog"})
        .write(cleaned, edits, source.get(), "out/a.txt", written);
  }

  ScratchDir dir_;
  Sample sample_;
  RunCounters counts_;
  Removals removals_;
};

TEST_F(YoloDatasetTest, ReadsBoxesInTheEnginesConventionAtTheImagesSize) {
  std::string written;
  ASSERT_TRUE(clean("1 0.5 0.5 0.5 0.25\n", RuleOptions(), &written).ok());
  EXPECT_EQ(sample_.declared.size.width, 24);
  EXPECT_EQ(sample_.declared.size.height, 16);
  ASSERT_EQ(sample_.objects.size(), 1u);
  const SampleObject& o = sample_.objects[0];
  EXPECT_EQ(o.label, "dog");
  // Positions are line numbers counted from 1, the same numbers the removals report.
  EXPECT_EQ(o.position, 1u);
  // Pixels 7 to 18 across (x 6, width 12) and 7 to 10 down (y 6, height 4).
  EXPECT_EQ(o.box, (Box{7, 7, 18, 10}));
  EXPECT_EQ(written, "1 0.5 0.5 0.5 0.25\n");
}

struct LineCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string text;
  bool clip;
  std::string written;
  // Parallel to reasons: entry k of both describes the same removal, in file order.
  std::vector<uint64_t> removed_lines;  // the removals' line numbers
  std::vector<RemovalReason> reasons;
};

class YoloLineTest : public YoloDatasetTest,
                     public ::testing::WithParamInterface<LineCase> {};

TEST_P(YoloLineTest, KeepsLinesByteForByteAndRemovesWithLineNumbers) {
  const LineCase& c = GetParam();
  RuleOptions rules;
  rules.clip = c.clip;
  std::string written;
  ASSERT_TRUE(clean(c.text, rules, &written).ok());
  EXPECT_EQ(written, c.written);
  std::vector<uint64_t> lines;
  std::vector<RemovalReason> reasons;
  for (const RemovedObject& r : removals_.removed) {
    lines.push_back(r.position);
    reasons.push_back(r.reason);
  }
  EXPECT_EQ(lines, c.removed_lines);
  EXPECT_EQ(reasons, c.reasons);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, YoloLineTest,
    ::testing::Values(
        LineCase{"kept_as_written",
                 "0  0.50 0.5 0.5 0.25\r\n\n1 0.3 0.3 0.2 0.2",
                 false,
                 "0  0.50 0.5 0.5 0.25\r\n\n1 0.3 0.3 0.2 0.2",
                 {},
                 {}},
        LineCase{"malformed_lines_go_with_their_numbers",
                 "0 0.5 0.5\n0 0.5 0.5 0.5 0.5\n0 x 0.5 0.5 0.5\n"
                 "2 0.5 0.5 0.5 0.5\n0 nan 0.5 0.5 0.5\n",
                 false,
                 "0 0.5 0.5 0.5 0.5\n",
                 {1, 3, 4, 5},
                 {RemovalReason::malformed, RemovalReason::malformed,
                  RemovalReason::malformed, RemovalReason::malformed}},
        LineCase{"polygons_stay_unjudged",
                 "0 0.1 0.1 0.9 0.1 0.9 0.9\n0 0.5 0.5 0.5 0.5\n",
                 false,
                 "0 0.1 0.1 0.9 0.1 0.9 0.9\n0 0.5 0.5 0.5 0.5\n",
                 {},
                 {}},
        // A box of no whole pixel across at 24 pixels: 0.02 * 24 < 1.
        LineCase{"no_whole_pixel_goes_as_invalid",
                 "0 0.5 0.5 0.02 0.5\n1 0.5 0.5 0.5 0.5\n",
                 false,
                 "1 0.5 0.5 0.5 0.5\n",
                 {1},
                 {RemovalReason::invalid}},
        // Half of it beyond the right edge: moved onto it, six decimals.
        LineCase{"clipped_box_written_with_six_decimals",
                 "0 1.0 0.5 0.5 0.5\n",
                 true,
                 "0 0.875000 0.500000 0.250000 0.500000\n",
                 {},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(YoloDatasetTest, ListsLabelFilesAndPairsTheirImages) {
  write_file(dir_ / "labels/a.txt", "");
  const YoloReader in = reader();
  NameList names(RealDisk());
  ASSERT_TRUE(in.list(&names).ok());
  std::string listed;
  ASSERT_TRUE(names.next(&listed).ok());
  EXPECT_EQ(in.stem_of(listed), "a");
  EXPECT_EQ(in.pair_image("a"), "a.png");
  EXPECT_EQ(in.sample_path("a"), dir_ / "labels/a.txt");
  // A stem with no image gives an empty name, not an error.
  EXPECT_EQ(in.pair_image("b"), "");
}

// After the label files, the images of the extensions tried whose stem has
// no label file, each marked as a background image; an image of another
// extension, or one whose label file is there, is none.
TEST_F(YoloDatasetTest, ListsBackgroundImagesAfterTheLabelFiles) {
  write_file(dir_ / "labels/a.txt", "");
  write_file(dir_ / "labels/lone.txt", "");
  for (const char* name : {"bg.jpg", "bg.png", "other.gif", "lone2.png"}) {
    // Empty files are enough, as listing goes by names and extensions and needs no image that
    // decodes.
    write_file(dir_ / ("images/" + std::string(name)), "");
  }
  const YoloReader in = reader();
  NameList names(RealDisk(), NameOrder::kBytes);
  ASSERT_TRUE(in.list(&names).ok());
  std::vector<std::pair<std::string, std::string>> seen;
  for (size_t k = 0; k < names.size(); ++k) {
    std::string listed;
    ASSERT_TRUE(names.next(&listed).ok());
    const auto image = in.background_image(listed);
    seen.emplace_back(std::string(in.stem_of(listed)),
                      image ? std::string(*image) : "-");
  }
  // bg comes twice because each of its two images is an entry of its own. a.png is absent since
  // labels/a.txt exists, and other.gif since .gif is not among the reader's extensions. In this
  // name order the images come ahead of the label files.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"bg", "bg.jpg"},
                      {"bg", "bg.png"},
                      {"lone2", "lone2.png"},
                      {"a", "-"},
                      {"lone", "-"}}));
  EXPECT_EQ(in.without_image(), EntryOutcome::orphan_label);
}

// Polygon lines are counted, not judged; a file of no box and no polygon
// (empty, or blank lines) is a background image's, kept as it is.
TEST_F(YoloDatasetTest, CountsPolygonsAndTellsAnEmptyFile) {
  struct Case {
    const char* text;
    uint64_t unjudged;
    bool background;
  };
  const Case cases[] = {
      {"", 0, true},
      {"\n \t\r\n", 0, true},
      {"0 0.1 0.1 0.9 0.1 0.9 0.9\n1 0.1 0.1 0.9 0.1 0.5 0.9 0.2 0.2\n", 2,
       false},
      {"0 0.5 0.5 0.5 0.5\n", 0, false},
      {"0 0.5\n", 0, false},  // a malformed line is an object, removed
  };
  for (const Case& c : cases) {
    std::string written;
    ASSERT_TRUE(clean(c.text, RuleOptions(), &written).ok()) << c.text;
    EXPECT_EQ(sample_.unjudged, c.unjudged) << c.text;
    EXPECT_EQ(sample_.background, c.background) << c.text;
    // The malformed line is removed, so the text written for it differs from the input; only
    // unjudged and background texts are compared here.
    if (c.unjudged > 0 || c.background) {
      EXPECT_EQ(written, c.text);
    }
  }
}

TEST_F(YoloDatasetTest, AFileThatIsNoTextFails) {
  std::string written;
  // The length is given because the text holds a NUL byte, at which a plain C string would end.
  // The error must name the label file that was read.
  const Status s =
      clean(std::string("0 0.5\0 0.5 0.5 0.5\n", 19), RuleOptions(), &written);
  EXPECT_EQ(s.code(), Status::Code::kBadContent);
  EXPECT_NE(s.ToString().find("labels/a.txt"), std::string::npos)
      << s.ToString();
}

TEST_F(YoloDatasetTest, ARenameToAClassOutsideTheNamesCannotBeWritten) {
  write_file(dir_ / "labels/a.txt", "0 0.5 0.5 0.5 0.5\n");
  const YoloReader in = reader();
  auto source = in.new_source();
  ASSERT_TRUE(in.read("a", source.get(), &sample_).ok());
  EditList edits;
  // The sample itself is not edited here, so the writer has to take the new class from the edit
  // list. The 0 is the object's index, not its line number.
  edits.rename(0, "bird");
  std::string written;
  const Status s = YoloLabelWriter({"cat", "dog"})
                       .write(sample_, edits, source.get(), "a.txt", &written);
  EXPECT_EQ(s.code(), Status::Code::kBadContent);
  // Drops the rename to bird, so that the second write sees only the one to dog.
  edits.clear();
  edits.rename(0, "dog");
  ASSERT_TRUE(YoloLabelWriter({"cat", "dog"})
                  .write(sample_, edits, source.get(), "a.txt", &written)
                  .ok());
  // A renamed line is written anew, not copied: class 0 becomes 1 and 0.5 becomes 0.500000, though
  // the box has not moved.
  EXPECT_EQ(written, "1 0.500000 0.500000 0.500000 0.500000\n");
}

TEST_F(YoloDatasetTest, ReadsClassesTxt) {
  // Mixed line endings and a blank last line: the text comes back byte for byte, while the names
  // lose the carriage return and the blank line adds no class.
  write_file(dir_ / "classes.txt", "cat\r\ndog\n\n");
  std::string text;
  std::vector<std::string> names;
  ASSERT_TRUE(read_yolo_classes(RealDisk(), dir_.path(), &text, &names).ok());
  EXPECT_EQ(text, "cat\r\ndog\n\n");
  EXPECT_EQ(names, (std::vector<std::string>{"cat", "dog"}));
}

}  // namespace
}  // namespace annosift
