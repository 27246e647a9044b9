#include "run/run_test_support.h"

namespace annosift {
namespace {

// An object named `name` with the box (xmin, ymin, xmax, ymax).
std::string named_box(const std::string& name, int xmin, int ymin, int xmax,
                      int ymax) {
  return "<object><name>" + name + "</name><bndbox><xmin>" +
         std::to_string(xmin) + "</xmin><ymin>" + std::to_string(ymin) +
         "</ymin><xmax>" + std::to_string(xmax) + "</xmax><ymax>" +
         std::to_string(ymax) + "</ymax></bndbox></object>";
}

// An annotation of a 100 by 100 image holding `objects`.
std::string sized_annotation(const std::string& objects) {
  return "<annotation><size><width>100</width><height>100</height></size>" +
         objects + "</annotation>\n";
}

// One way an annotation ends up without objects: what it holds, the
// options, and the reason of each object removed (none for one that held
// no object to begin with).
struct EmptyingCase {
  const char* name;
  std::string objects;
  std::function<void(RuleOptions*)> options;
  RemovalReason reason;
  uint64_t removed;
};

std::vector<EmptyingCase> emptying_cases() {
  return {
      {"invalid boxes", named_box("dog", 5, 5, 5, 20) + box(9, 9, 3, 20),
       [](RuleOptions*) {}, RemovalReason::invalid, 2},
      {"extreme shape", named_box("dog", 1, 1, 70, 5), [](RuleOptions*) {},
       RemovalReason::extreme_aspect, 1},
      {"classes",
       named_box("dog", 1, 1, 20, 20) + named_box("cow", 2, 2, 30, 30),
       [](RuleOptions* r) {
         r->keep_classes = true;
         r->classes = {"cat"};
         r->class_order = {"cat"};
       },
       RemovalReason::class_name, 2},
      {"renamed out of the classes", named_box("cat", 1, 1, 20, 20),
       [](RuleOptions* r) {
         r->rename = {{"cat", "lion"}};
         r->keep_classes = true;
         r->classes = {"cat"};
         r->class_order = {"cat"};
       },
       RemovalReason::class_name, 1},
      {"min-size", named_box("dog", 1, 1, 3, 40),
       [](RuleOptions* r) { r->min_size = 5; }, RemovalReason::too_small, 1},
      {"clip, wholly outside", named_box("dog", 150, 150, 180, 190),
       [](RuleOptions* r) { r->clip = true; }, RemovalReason::outside, 1},
      {"no objects to begin with", "", [](RuleOptions*) {},
       RemovalReason::invalid, 0},
  };
}

// The run's line for the one entry "e", its summary and the line of its
// changes, when `options` ask for one.
std::string lines_of(const char* message, const RunCounters& counts,
                     const RunOptions& options) {
  std::string lines = "1/1 " + pad("e") + " " + message + "\n";
  format_summary(counts, &lines);
  if (options.keep_empty) {
    EXPECT_NE(lines.find("\n1 annotation kept without objects\n"),
              std::string::npos);
  }
  if (counts_changes(options)) lines += format_changes_line(counts, false);
  return lines;
}

// Whatever emptied an annotation, --keep-empty writes it (every object
// element gone, the rest as it was) beside a copy of its image and counts
// it as kept empty: no empty file in the summary line, every removal
// counted as without the option, which drops the entry. A dry run says the
// same and writes nothing; workers change nothing.
TEST_F(RunTest, KeepEmptyWritesEveryEmptiedAnnotationBesideItsImage) {
  for (const EmptyingCase& c : emptying_cases()) {
    SCOPED_TRACE(c.name);
    ScratchDir in;
    make_dirs_or_die(in / "Annotations");
    make_dirs_or_die(in / "JPEGImages");
    write_file(in / "Annotations/e.xml", sized_annotation(c.objects));
    write_file(in / "JPEGImages/e.jpg", "the image");
    RunOptions dropping;
    c.options(&dropping.rules);
    RunOptions keeping = dropping;
    keeping.keep_empty = true;

    ScratchDir dropped_out;
    TestDisk dropped_disk;
    RunCounters dropped;
    ASSERT_TRUE(run_into(dropped_disk, in.path(), dropped_out / "out", 0,
                         dropping, &dropped)
                    .ok());
    EXPECT_EQ(dropped.all_labels_removed, 1u);
    EXPECT_EQ(dropped.removed(c.reason), c.removed);
    EXPECT_EQ(
        dropped_disk.written(1),
        lines_of("all labels are removed, will not copy.", dropped, dropping));
    const std::map<std::string, std::string> no_files = {{"/Annotations", "/"},
                                                         {"/JPEGImages", "/"}};
    EXPECT_EQ(snapshot(dropped_out / "out"), no_files);

    RunCounters expected = dropped;
    expected.all_labels_removed = 0;
    expected.kept_empty = 1;
    expected.keep_empty_on = true;
    for (unsigned workers : {0u, 3u}) {
      for (bool dry_run : {false, true}) {
        SCOPED_TRACE(std::to_string(workers) + (dry_run ? ", dry run" : ""));
        keeping.dry_run = dry_run;
        ScratchDir out;
        TestDisk disk;
        RunCounters kept;
        ASSERT_TRUE(
            run_into(disk, in.path(), out / "out", workers, keeping, &kept)
                .ok());
        EXPECT_TRUE(kept == expected);
        EXPECT_EQ(disk.written(1),
                  lines_of("copied without objects", expected, keeping));
        if (dry_run) {
          EXPECT_FALSE(path_exists(RealDisk(), out / "out"));
          continue;
        }
        const auto files = snapshot(out / "out");
        ASSERT_EQ(files.size(), 4u);
        EXPECT_EQ(files.at("/JPEGImages/e.jpg"), "the image");
        const std::string& written = files.at("/Annotations/e.xml");
        EXPECT_EQ(written.find("<object>"), std::string::npos) << written;
        EXPECT_NE(
            written.find("<size><width>100</width><height>100</height></size>"),
            std::string::npos)
            << written;
      }
    }
  }
}

// An annotation that keeps an object is copied as ever under --keep-empty,
// and one without its image is still missing it; the summary's empty
// files count only those dropped, which --keep-empty leaves none of.
TEST_F(RunTest, KeepEmptyLeavesTheOtherOutcomesAsTheyWere) {
  add_mixed_dataset();
  RunOptions options;
  options.keep_empty = true;
  RunCounters counts;
  TestDisk disk;
  ASSERT_TRUE(
      run_into(disk, in_.path(), out_.path(), 2, options, &counts).ok());
  EXPECT_EQ(counts.entries, 12u);
  EXPECT_EQ(counts.copied, 6u);
  EXPECT_EQ(counts.image_missing, 3u);
  EXPECT_EQ(counts.all_labels_removed, 0u);
  EXPECT_EQ(counts.kept_empty, 3u);
  std::string expected;
  const std::vector<std::string> order = listing_order(in_ / "Annotations");
  for (size_t i = 0; i < order.size(); ++i) {
    const int k = std::stoi(order[i].substr(1));
    const char* message[] = {"copied", "copied without objects",
                             "xml and jpg not match, will not copy.", "copied"};
    expected += std::to_string(i + 1) + "/12 " + pad(order[i]) + " " +
                message[k % 4] + "\n";
  }
  expected +=
      "\n3 invalid bboxes in 3 invalid files, remove 0 empty files\n"
      "3 annotations kept without objects\n";
  EXPECT_EQ(disk.written(1), expected);
  const auto files = snapshot(out_.path());
  for (int k = 0; k < 12; ++k) {
    const std::string stem = "e" + std::to_string(k);
    EXPECT_EQ(files.count("/Annotations/" + stem + ".xml"), k % 4 != 2) << stem;
    EXPECT_EQ(files.count("/JPEGImages/" + stem + ".jpg"), k % 4 != 2) << stem;
  }
}

}  // namespace
}  // namespace annosift
