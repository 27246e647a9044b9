/*
 * Builds small directory trees in a scratch directory, runs detect_layout on them through the real
 * disk, and checks the layout filled in or the status returned. A table covers trees that give one
 * clear answer; the later tests cover trees with no answer, with several, with a faulty data.yaml,
 * and a root that is not there. Refusal causes are compared as text, so rewording one in the
 * detector means changing it here as well. layout_words is tested without a disk, on layouts
 * filled in by hand.
 */
#include "detect/detect_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/scratch_dir.h"

namespace annosift {
namespace {

// Makes the tree of `paths` below `root`: a path ending in '/' is a
// directory, any other a file holding `content`.
void make_tree(const ScratchDir& root, const std::vector<std::string>& paths,
               const std::string& content = "") {
  for (const std::string& path : paths) {
    if (path.ends_with('/')) {
      make_dirs_or_die(root / path);
    } else {
      write_file(root / path, content);
    }
  }
}

// The lists are empty, so the cases that use this must be recognised by the keys present and by
// file and folder names, not by any entry.
const char kInstances[] =
    R"({"info": {}, "images": [], "annotations": [], "categories": []})";

// One tree and the layout expected from it. Paths are relative to the root; `coco_file` and
// `image_dir` stay empty for formats other than COCO.
struct LayoutCase {
  const char* name;
  // Each needs its trailing '/', or make_tree would write an empty file of that name instead.
  std::vector<std::string> dirs;
  std::vector<std::pair<std::string, std::string>> files;
  DatasetFormat format;
  const char* found;
  const char* coco_file;
  const char* image_dir;
};

TEST(DetectLayout, EachLayoutFound) {
  // Some cases hinge on a detail. The "data.yml" one names ../train/images although the folder is
  // train/images below the root. In "coco's own folder" the captions file has the same content as
  // the instances file, so only its name keeps it from being a second candidate. In "split below
  // images" the val of instances_val.json leads to images/val. In the last case meta.json has no
  // "images" key and must not turn a VOC root into an ambiguous one.
  const LayoutCase cases[] = {
      {"voc",
       {"Annotations/", "JPEGImages/", "ImageSets/"},
       {},
       DatasetFormat::voc,
       "VOC: Annotations/ and JPEGImages/",
       "",
       ""},
      {"ultralytics",
       {"images/train/", "labels/train/"},
       {{"data.yaml", "path: .\ntrain: images/train\nnames: {0: a}\n"}},
       DatasetFormat::yolo,
       "YOLO: data.yaml",
       "",
       ""},
      {"data.yml",
       {"train/images/"},
       {{"data.yml", "train: ../train/images\nnames: [a]\n"}},
       DatasetFormat::yolo,
       "YOLO: data.yml",
       "",
       ""},
      {"flat yolo",
       {"images/", "labels/"},
       {{"classes.txt", "a\n"}},
       DatasetFormat::yolo,
       "YOLO: images/, labels/ and classes.txt",
       "",
       ""},
      {"coco at the root",
       {"images/"},
       {{"train.json", kInstances}},
       DatasetFormat::coco,
       "COCO: train.json with images/",
       "train.json",
       "images"},
      {"coco's own folder",
       {"annotations/", "val2017/"},
       {{"annotations/instances_val2017.json", kInstances},
        {"annotations/captions_val2017.json", kInstances},
        {"annotations/readme.json", "{}"}},
       DatasetFormat::coco,
       "COCO: annotations/instances_val2017.json with val2017/",
       "annotations/instances_val2017.json",
       "val2017"},
      {"split below images",
       {"annots/", "images/val/"},
       {{"instances_val.json", kInstances}},
       DatasetFormat::coco,
       "COCO: instances_val.json with images/val/",
       "instances_val.json",
       "images/val"},
      {"a JSON without images is no instances file",
       {"Annotations/", "JPEGImages/"},
       {{"meta.json", R"({"classes": []})"}},
       DatasetFormat::voc,
       "VOC: Annotations/ and JPEGImages/",
       "",
       ""},
  };
  for (const LayoutCase& c : cases) {
    // A fresh root per case: directories left from the case before could add a second format and
    // turn the result into a refusal.
    ScratchDir root;
    // Directories come first because some of the files lie inside them.
    make_tree(root, c.dirs);
    for (const auto& [path, content] : c.files) {
      write_file(root / path, content);
    }
    DatasetLayout layout;
    // nullopt and "" leave both the format and the COCO file to be detected.
    const Status s =
        detect_layout(RealDisk(), root.path(), std::nullopt, "", &layout);
    // A failed detection ends the whole test, since the layout would mean nothing; the checks
    // after it let the remaining cases run.
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.ToString();
    EXPECT_EQ(layout.format, c.format) << c.name;
    EXPECT_EQ(layout.found, c.found) << c.name;
    EXPECT_EQ(layout.coco_file, c.coco_file) << c.name;
    EXPECT_EQ(layout.image_dir, c.image_dir) << c.name;
  }
}

// Only the leading format name goes: "COCO: a: b.json with images/" keeps its second colon, and
// text without such a prefix comes back whole. `format` is never set here, so the result has to
// come from `found` alone.
TEST(LayoutWords, TheLayoutWithoutItsFormatsName) {
  const std::pair<const char*, const char*> cases[] = {
      {"VOC: Annotations/ and JPEGImages/", "Annotations/ and JPEGImages/"},
      {"YOLO: data.yaml", "data.yaml"},
      {"COCO: a: b.json with images/", "a: b.json with images/"},
      {"no format named", "no format named"},
  };
  for (const auto& [found, words] : cases) {
    DatasetLayout layout;
    layout.found = found;
    EXPECT_EQ(layout_words(layout), words) << found;
  }
}

TEST(DetectLayout, NothingFoundSaysWhatWasLookedForAndFound) {
  ScratchDir root;
  // Near misses for each format: annotations/ is not spelled as VOC's Annotations/ and holds no
  // JSON, and images/ has neither labels/ nor classes.txt beside it.
  make_tree(root, {"annotations/", "images/", "notes.txt"});
  // Absent from the expected message, which lists just the root's own entries, but counted in the
  // snapshot: two directories and two files make 4.
  write_file(root / "annotations/a.xml", "<annotation/>");
  DatasetLayout layout;
  const Status s =
      detect_layout(RealDisk(), root.path(), std::nullopt, "", &layout);
  EXPECT_EQ(s.code(), Status::Code::kRefused);
  EXPECT_EQ(s.path(), root.path());
  EXPECT_EQ(s.cause(),
            "no dataset layout found: looked for Annotations/ and "
            "JPEGImages/ (VOC); data.yaml naming its splits and names, or "
            "images/, labels/ and classes.txt (YOLO); an instances JSON at "
            "the root or in annotations/ with its image folder, or "
            "--coco=FILE (COCO); found annotations/, images/, notes.txt");
  // Nothing was made.
  EXPECT_EQ(snapshot(root.path()).size(), 4u);
}

TEST(DetectLayout, ALongListingIsCut) {
  ScratchDir root;
  // Counting from 10 keeps every name at two digits, so f10 to f24 sort the same as text and as
  // numbers. The message shows 12 of the 15 and counts the other 3.
  for (int k = 0; k < 15; ++k)
    write_file(root / ("f" + std::to_string(k + 10)), "");
  DatasetLayout layout;
  // With a format given, the message says only what that format looks for, unlike the full list in
  // the test above.
  const Status s =
      detect_layout(RealDisk(), root.path(), DatasetFormat::voc, "", &layout);
  EXPECT_EQ(s.cause(),
            "no dataset layout found: looked for Annotations/ and "
            "JPEGImages/ (VOC); found f10, f11, f12, f13, f14, f15, f16, f17, "
            "f18, f19, f20, f21 and 3 more");
  // An empty root must read "found nothing" rather than end in an empty list.
  ScratchDir empty;
  EXPECT_TRUE(
      detect_layout(RealDisk(), empty.path(), DatasetFormat::voc, "", &layout)
          .cause()
          .ends_with("; found nothing"));
}

TEST(DetectLayout, TheFormatGivenDecides) {
  ScratchDir root;
  // Together with classes.txt this completes two layouts, VOC and flat YOLO, in one root.
  make_tree(root, {"Annotations/", "JPEGImages/", "images/", "labels/"});
  write_file(root / "classes.txt", "a\n");
  DatasetLayout layout;
  Status s = detect_layout(RealDisk(), root.path(), std::nullopt, "", &layout);
  EXPECT_EQ(s.code(), Status::Code::kRefused);
  EXPECT_EQ(s.cause(),
            "layouts of several formats: VOC: Annotations/ and JPEGImages/; "
            "YOLO: images/, labels/ and classes.txt; choose with --format");
  ASSERT_TRUE(
      detect_layout(RealDisk(), root.path(), DatasetFormat::yolo, "", &layout)
          .ok());
  EXPECT_EQ(layout.format, DatasetFormat::yolo);
  // The same `layout` is passed again, so this call has to replace the yolo result of the one
  // before.
  ASSERT_TRUE(
      detect_layout(RealDisk(), root.path(), DatasetFormat::voc, "", &layout)
          .ok());
  EXPECT_EQ(layout.format, DatasetFormat::voc);
}

TEST(DetectLayout, CocoFileGivenOrChosen) {
  ScratchDir root;
  make_tree(root, {"annotations/", "train2017/", "val2017/"});
  // Each file has an image folder of its own, so neither can be preferred for being the only
  // complete one.
  write_file(root / "annotations/instances_train2017.json", kInstances);
  write_file(root / "annotations/instances_val2017.json", kInstances);
  DatasetLayout layout;
  Status s = detect_layout(RealDisk(), root.path(), std::nullopt, "", &layout);
  EXPECT_EQ(s.cause(),
            "several instances files: annotations/instances_train2017.json, "
            "annotations/instances_val2017.json; name one with --coco=FILE");
  // Naming the file settles the choice without a format, and the image folder follows the split in
  // its name, train2017.
  s = detect_layout(RealDisk(), root.path(), std::nullopt,
                    "annotations/instances_train2017.json", &layout);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(layout.image_dir, "train2017");
  s = detect_layout(RealDisk(), root.path(), std::nullopt, "missing.json",
                    &layout);
  EXPECT_EQ(s.code(), Status::Code::kRefused);
  // The path is reported as it was given, not joined to the root.
  EXPECT_EQ(s.path(), "missing.json");
  EXPECT_EQ(s.cause(), "no such instances file");
}

TEST(DetectLayout, AFaultyDataYamlIsTold) {
  ScratchDir root;
  write_file(root / "data.yaml", "train: images\nnames: [a, b]\nnc: 3\n");
  DatasetLayout layout;
  const Status s =
      detect_layout(RealDisk(), root.path(), std::nullopt, "", &layout);
  // A recognised but broken file is bad content, not a refusal, so it is not reported as a missing
  // layout.
  EXPECT_EQ(s.code(), Status::Code::kBadContent);
  EXPECT_EQ(s.path(), root / "data.yaml");
  EXPECT_EQ(s.cause(), "line 2: nc is 3 but names has 2");
}

TEST(DetectLayout, AnUnlistableRootFails) {
  ScratchDir root;
  DatasetLayout layout;
  const Status s =
      detect_layout(RealDisk(), root / "none", std::nullopt, "", &layout);
  // "none" was never made. The listing error must come through with its errno instead of passing
  // for a root in which nothing was found.
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.error_number(), ENOENT);
}

}  // namespace
}  // namespace annosift
