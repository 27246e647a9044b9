/*
 * Runs CocoDataset, CocoReader and CocoEntryWriter together on instances files written to a
 * scratch directory. The fixture's read() makes the file and loads it, clean() takes one entry
 * through reading, judging, editing and finishing, and written() returns the cleaned file as text.
 * They are called in that order, since the marks that clean() leaves in the dataset are what
 * written() shows. The cases cover which records become entries, what a fault or a rule does to an
 * annotation, and how the output keeps the bytes that no edit touches.
 */
#include "coco/coco_dataset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annotation/filter.h"
#include "base/run_counters.h"
#include "fs/name_list.h"
#include "sample/edits.h"
#include "testing/scratch_dir.h"

namespace annosift {
namespace {

class StringSink : public ExportSink {
 public:
  Status write(std::string_view bytes) override {
    text.append(bytes);
    return Status();
  }
  std::string text;
};

// An instances file of images 200 by 100 with the categories cat (3) and
// dog (4), read, judged and written back as a run does.
class CocoDatasetTest : public ::testing::Test {
 protected:
  CocoDatasetTest() { make_dirs_or_die(dir_ / "images"); }

  // Reads `text` as the instances file, with an image file for each name
  // of `files`.
  Status read(const std::string& text,
              const std::vector<std::string>& files = {"a.jpg"}) {
    // Only the named files are made, so a test leaves one out to have an entry without an image.
    for (const std::string& file : files) {
      write_file(dir_ / ("images/" + file), "picture");
    }
    write_file(dir_ / "instances.json", text);
    dataset_ =
        std::make_unique<CocoDataset>(RealDisk(), dir_ / "instances.json");
    return dataset_->read();
  }

  CocoReader reader() const {
    return CocoReader(RealDisk(), *dataset_, dir_ / "images");
  }

  // Reads the entry `name`, judges it with `rules` at its declared size
  // and writes what became of it, finished as the pipeline finishes it
  // (copied, or dropped with no object left); its removals go to removals_.
  Status clean(const std::string& name, const RuleOptions& rules) {
    const CocoReader in = reader();
    auto source = in.new_source();
    Status s = in.read(name, source.get(), &sample_);
    if (!s.ok()) return s;
    EditList edits;
    removals_ = Removals();
    // Without clipping the judge gets an empty size, so a box past the image's edge is not held
    // against it.
    s = judge_sample(sample_, rules.clip ? sample_.declared.size : ImageSize(),
                     rules, &counts_, &removals_, &edits);
    if (!s.ok()) return s;
    // The edits go to a copy, so sample_ still shows the entry as it was read when a test looks at
    // it.
    Sample cleaned = sample_;
    apply_edits(edits, &cleaned);
    const CocoEntryWriter writer(*dataset_);
    // With no object left write() is not called at all; finished() alone makes the image go.
    if (cleaned.objects.empty()) {
      writer.finished(name, EntryOutcome::all_labels_removed);
      return Status();
    }
    std::string bytes;
    s = writer.write(cleaned, edits, source.get(), dataset_->path(), &bytes);
    // Reported even when write() failed, since the outcome is what drops the image.
    writer.finished(name, s.ok() ? EntryOutcome::copied
                                 : EntryOutcome::annotation_unusable);
    return s;
  }

  std::string written() {
    StringSink sink;
    // Each call reads the file from its start again, so a test may call this more than once and
    // compare.
    const Status s = dataset_->write(sink);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return sink.text;
  }

  std::vector<std::string> listed() {
    NameList names(RealDisk());
    EXPECT_TRUE(reader().list(&names).ok());
    std::vector<std::string> out(names.size());
    for (std::string& name : out) EXPECT_TRUE(names.next(&name).ok());
    return out;
  }

  ScratchDir dir_;
  // Declared after dir_, so it is destroyed first and closes the instances file while the
  // directory object still exists.
  std::unique_ptr<CocoDataset> dataset_;
  Sample sample_;
  RunCounters counts_;
  Removals removals_;
};

// Ends inside the open annotations array: a test adds its records and closes with "]}". The one
// image is a.jpg, 200 by 100, with id 1.
constexpr char kHead[] =
    R"({"info": {"year": 2017}, "images": [{"id": 1, "file_name": "a.jpg", )"
    R"("width": 200, "height": 100}], "categories": [{"id": 3, "name": "cat"}, )"
    R"({"id": 4, "name": "dog"}], "annotations": [)";

TEST_F(CocoDatasetTest, ReadsABoxInTheEnginesConvention) {
  ASSERT_TRUE(read(std::string(kHead) +
                   R"({"id": 5, "image_id": 1, "category_id": 4,
                       "bbox": [10, 20, 30.5, 40]}]})")
                  .ok());
  ASSERT_TRUE(clean("a", RuleOptions()).ok());
  EXPECT_EQ(sample_.stem, "a");
  EXPECT_EQ(sample_.declared.width, "200");
  EXPECT_EQ(sample_.declared.size.height, 100);
  ASSERT_EQ(sample_.objects.size(), 1u);
  const SampleObject& o = sample_.objects[0];
  EXPECT_EQ(o.label, "dog");
  EXPECT_EQ(o.position, 1u);
  EXPECT_EQ(o.box, (Box{11, 21, 40.5, 60}));
  EXPECT_EQ(o.box_texts[kXmax], "40.5");
}

struct AnnotationCase {
  const char* name;
  std::string record;  // one annotation of image 1
  bool clip;
  // The reason it is removed for, or none; and its bbox as written back
  // where it is kept.
  std::optional<RemovalReason> reason;
  std::string bbox;
};

class CocoAnnotationTest
    : public CocoDatasetTest,
      public ::testing::WithParamInterface<AnnotationCase> {};

// The record under test comes second, so its removal takes the comma before it and the output
// equals a file that never had it. For a kept record only its bbox is looked for, which shows
// whether clipping rewrote it.
TEST_P(CocoAnnotationTest, IsRemovedForItsFaultOrKept) {
  const AnnotationCase& c = GetParam();
  // A second, plain annotation keeps the image in the output.
  const std::string kept =
      R"({"id": 90, "image_id": 1, "category_id": 3, "bbox": [1, 1, 9, 9]})";
  ASSERT_TRUE(read(std::string(kHead) + kept + ", " + c.record + "]}").ok());
  RuleOptions rules;
  rules.clip = c.clip;
  ASSERT_TRUE(clean("a", rules).ok());
  std::vector<RemovalReason> reasons;
  for (const RemovedObject& r : removals_.removed) {
    // Position 1 is the plain annotation, which no case may remove.
    EXPECT_EQ(r.position, 2u);
    reasons.push_back(r.reason);
  }
  const std::string out = written();
  if (c.reason) {
    EXPECT_EQ(reasons, std::vector<RemovalReason>{*c.reason});
    EXPECT_EQ(out, std::string(kHead) + kept + "]}");
  } else {
    EXPECT_TRUE(reasons.empty());
    EXPECT_NE(out.find(c.bbox), std::string::npos) << out;
  }
}

// The clipped cases use the 200 by 100 image. [180, 1, 30, 10] ends at 210 and is cut to 200,
// which gives width 20, while its area keeps the old 300. [-10.5, 90, 50, 40] has its right edge
// at 39.5 and its bottom at 130, so it becomes [0, 90, 39.5, 10]. [210, 1, 30, 10] starts past 200
// and has nothing left. The duplicate_id case repeats the 90 of the plain annotation.
INSTANTIATE_TEST_SUITE_P(
    Faults, CocoAnnotationTest,
    ::testing::Values(
        AnnotationCase{
            "kept",
            R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [10, 10, 50, 40]})",
            false, std::nullopt, R"("bbox": [10, 10, 50, 40])"},
        AnnotationCase{
            "unknown_category",
            R"({"id": 1, "image_id": 1, "category_id": 7, "bbox": [10, 10, 50, 40]})",
            false, RemovalReason::unknown_category, ""},
        AnnotationCase{
            "duplicate_id",
            R"({"id": 90, "image_id": 1, "category_id": 3, "bbox": [20, 10, 50, 40]})",
            false, RemovalReason::duplicate_id, ""},
        AnnotationCase{
            "bbox_of_three",
            R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [10, 10, 50]})",
            false, RemovalReason::malformed, ""},
        AnnotationCase{
            "bbox_nan",
            R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [10, NaN, 50, 4]})",
            false, RemovalReason::malformed, ""},
        AnnotationCase{"bbox_missing",
                       R"({"id": 1, "image_id": 1, "category_id": 3})", false,
                       RemovalReason::malformed, ""},
        AnnotationCase{"no_category_id",
                       R"({"id": 1, "image_id": 1, "bbox": [10, 10, 50, 40]})",
                       false, RemovalReason::malformed, ""},
        AnnotationCase{
            "negative_width",
            R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [10, 10, -5, 40]})",
            false, RemovalReason::negative_size, ""},
        AnnotationCase{
            "zero_whole_pixels",
            R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [10.2, 10, 0.5, 40]})",
            false, RemovalReason::invalid, ""},
        AnnotationCase{
            "extreme_shape",
            R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [1, 1, 90, 2]})",
            false, RemovalReason::extreme_aspect, ""},
        // As in VOC, the image's edges are held against the boxes only
        // with --clip.
        AnnotationCase{
            "beyond_the_edge_unclipped",
            R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [180, 1, 30, 10], "area": 300})",
            false, std::nullopt, R"("bbox": [180, 1, 30, 10], "area": 300)"},
        AnnotationCase{
            "clipped_keeps_its_area",
            R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [180, 1, 30, 10], "area": 300})",
            true, std::nullopt, R"("bbox": [180, 1, 20, 10], "area": 300)"},
        AnnotationCase{
            "clipped_at_the_origin",
            R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [-10.5, 90, 50, 40]})",
            true, std::nullopt, R"("bbox": [0, 90, 39.5, 10])"},
        AnnotationCase{
            "wholly_outside_when_clipped",
            R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [210, 1, 30, 10]})",
            true, RemovalReason::outside, ""}),
    [](const ::testing::TestParamInfo<AnnotationCase>& info) {
      // GoogleTest builds the test names from these, so they must be unique and made of letters,
      // digits and underscores.
      return std::string(info.param.name);
    });

// Seven images leave two entries. The third repeats id 2, a.png shares its stem with a.jpg,
// sub/d.jpg and ".." are no plain names, and the last has no id. Of the annotations, the first
// names image 9, which is not there, and the third names none, so both are reported as dropped.
// The second lacks an id but names image 1, and so belongs to that entry.
TEST_F(CocoDatasetTest, EntriesAreTheImagesThatReadWellInFileOrder) {
  ASSERT_TRUE(read(R"({"images": [
    {"id": 2, "file_name": "b.jpg"},
    {"id": 1, "file_name": "a.jpg"},
    {"id": 2, "file_name": "c.jpg"},
    {"id": 3, "file_name": "a.png"},
    {"id": 4, "file_name": "sub/d.jpg"},
    {"id": 5, "file_name": ".."},
    {"file_name": "e.jpg"}
  ], "categories": [], "annotations": [
    {"id": 1, "image_id": 9, "category_id": 3, "bbox": [1, 1, 5, 5]},
    {"image_id": 1, "category_id": 3, "bbox": [1, 1, 5, 5]},
    {"id": 2, "category_id": 3, "bbox": [1, 1, 5, 5]}
  ]})",
                   {"a.jpg"})
                  .ok());
  EXPECT_EQ(listed(), (std::vector<std::string>{"b.jpg", "a.jpg"}));
  EXPECT_EQ(reader().pair_image("a"), "a.jpg");
  EXPECT_EQ(reader().pair_image("b"), "");  // its file is missing
  std::vector<std::string> dropped;
  dataset_->each_dropped([&](const CocoDataset::DroppedRecord& r) {
    // An empty detail leaves two blanks in a row, and a missing id shows as a dash.
    dropped.push_back(std::string(r.array) + " " + std::to_string(r.index) +
                      " " + std::string(r.fault) + " " + std::string(r.detail) +
                      " " + (r.id ? std::to_string(*r.id) : "-"));
  });
  EXPECT_EQ(dropped, (std::vector<std::string>{
                         "images 2 duplicate_id  2",
                         "images 3 duplicate_file  3",
                         "images 4 malformed file_name 4",
                         "images 5 malformed file_name 5",
                         "images 6 malformed id -",
                         "annotations 0 unknown_image  1",
                         "annotations 2 malformed image_id 2",
                     }));
  // The annotation without an id is the object of the image it names.
  ASSERT_TRUE(clean("a", RuleOptions()).ok());
  ASSERT_EQ(removals_.removed.size(), 1u);
  EXPECT_EQ(removals_.removed[0].reason, RemovalReason::malformed);
  // c.jpg lost its id to b.jpg, so no entry has that stem.
  EXPECT_EQ(reader().read("c", reader().new_source().get(), &sample_).code(),
            Status::Code::kBadContent);
}

TEST_F(CocoDatasetTest, WritesTheEditsOfTheEntriesWrittenAndDropsTheRest) {
  const std::string text = R"({"images": [
    {"id": 1, "file_name": "a.jpg", "width": 300, "height": 100, "x": [1]},
    {"id": 2, "file_name": "b.jpg", "width": 200, "height": 100},
    {"id": 3, "file_name": "c.jpg"}
  ], "categories": [{"id": 3, "name": "cat"}, {"id": 4, "name": "dog"}],
  "annotations": [
    {"id": 1, "image_id": 1, "category_id": 3, "bbox": [1, 1, 5, 5], "segmentation": [[1, 2]]},
    {"id": 2, "image_id": 2, "category_id": 3, "bbox": [1, 1, 5, 5]},
    {"id": 3, "image_id": 3, "category_id": 4, "bbox": [1, 1, 5, 5]},
    {"id": 4, "image_id": 1, "category_id": 4, "bbox": [1, 1, 0.1, 5]}
  ]})";
  ASSERT_TRUE(read(text, {"a.jpg", "b.jpg", "c.jpg"}).ok());
  RuleOptions rules;
  rules.rename = {{"cat", "dog"}};
  // The reader takes labels from category_id, which a rename leaves as it was, so the second call
  // still finds a cat to rename.
  ASSERT_TRUE(clean("a", rules).ok());
  // Written twice, as an entry staged again is: the same marks.
  ASSERT_TRUE(clean("a", rules).ok());
  RuleOptions keep_cats;
  keep_cats.keep_classes = true;
  keep_cats.classes = {"cat"};
  ASSERT_TRUE(clean("c", keep_cats).ok());  // nothing left: it goes
  // b.jpg is never written (its image missing, say): it goes too.
  EXPECT_EQ(written(), R"({"images": [
    {"id": 1, "file_name": "a.jpg", "width": 300, "height": 100, "x": [1]}
  ], "categories": [{"id": 3, "name": "cat"}, {"id": 4, "name": "dog"}],
  "annotations": [
    {"id": 1, "image_id": 1, "category_id": 4, "bbox": [1, 1, 5, 5], "segmentation": [[1, 2]]}
  ]})");
}

// finished() may be called again with another outcome, and the later one counts. With the only
// image gone its annotation goes too, and both arrays are left as [].
TEST_F(CocoDatasetTest, AnEntryWrittenButDroppedInItsTurnGoes) {
  ASSERT_TRUE(read(std::string(kHead) +
                   R"({"id": 5, "image_id": 1, "category_id": 4,
                       "bbox": [10, 20, 30, 40]}]})")
                  .ok());
  ASSERT_TRUE(clean("a", RuleOptions()).ok());
  EXPECT_NE(written().find("a.jpg"), std::string::npos);
  // Dropped as a copy of another image (--dedupe-images), after all.
  CocoEntryWriter(*dataset_).finished("a", EntryOutcome::duplicate_image);
  EXPECT_EQ(written(),
            R"({"info": {"year": 2017}, "images": [], "categories": )"
            R"([{"id": 3, "name": "cat"}, {"id": 4, "name": "dog"}], )"
            R"("annotations": []})");
}

// No category is called wolf, so there is no id to write; the entry fails and clean() then
// finishes it as unusable.
TEST_F(CocoDatasetTest, ARenameToNoCategoryFailsAndTheImageGoes) {
  ASSERT_TRUE(read(std::string(kHead) +
                   R"({"id": 5, "image_id": 1, "category_id": 4,
                       "bbox": [10, 20, 30, 40]}]})")
                  .ok());
  RuleOptions rules;
  rules.rename = {{"dog", "wolf"}};
  const Status s = clean("a", rules);
  EXPECT_EQ(s.code(), Status::Code::kBadContent);
  EXPECT_NE(s.ToString().find("annotation 5: category 'wolf' is not among"),
            std::string::npos)
      << s.ToString();
  EXPECT_EQ(written().find("a.jpg"), std::string::npos);
}

TEST_F(CocoDatasetTest, AFileChangedSinceItWasReadIsNotWritten) {
  ASSERT_TRUE(read(std::string(kHead) + "]}").ok());
  // The new text is the same JSON with one more blank, so the refusal comes from the file having
  // changed, not from what it says.
  write_file(dir_ / "instances.json", std::string(kHead) + "] }");
  StringSink sink;
  EXPECT_EQ(dataset_->write(sink).code(), Status::Code::kRefused);
}

TEST_F(CocoDatasetTest, WhatIsNoInstancesFileFailsTheReadNamingIt) {
  // An object where the images array belongs stops the parse, and the message must carry the path.
  const Status s = read(R"({"images": {}})");
  EXPECT_EQ(s.code(), Status::Code::kBadContent);
  EXPECT_NE(s.ToString().find("instances.json"), std::string::npos);
}

}  // namespace
}  // namespace annosift
