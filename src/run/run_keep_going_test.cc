#include "run/run_test_support.h"

namespace annosift {
namespace {

// Entries whose annotation cannot be used, each with an image, added to the
// mixed dataset; each also holds an invalid box before its fault, which must
// not be counted. Stem -> the message of its error line.
std::map<std::string, std::string> add_unusable_entries(
    const std::string& root) {
  const std::string dropped_box = box(0, 0, 0, 5);
  write_file(root + "/Annotations/malformed.xml",
             "<annotation>" + dropped_box + "<object>\n</annotation>\n");
  write_file(root + "/Annotations/nan.xml",
             "<annotation>" + dropped_box +
                 "<object><bndbox><xmin>0</xmin><ymin>nan</ymin><xmax>1</xmax>"
                 "<ymax>9</ymax></bndbox></object></annotation>");
  write_file(root + "/Annotations/no_number.xml",
             "<annotation>" + dropped_box +
                 "<object><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>9</xmax>"
                 "<ymax>12px</ymax></bndbox></object></annotation>");
  write_file(root + "/Annotations/non_ascii.xml",
             "<annotation>" + dropped_box + box(0, 0, 10, 10) +
                 "<caf\xc3\xa9/></annotation>");
  write_file(root + "/Annotations/missing.txt", "");  // no missing.xml
  make_dirs_or_die(root + "/Annotations/directory.xml");
  for (const char* stem :
       {"malformed", "nan", "no_number", "non_ascii", "missing", "directory"}) {
    write_file(root + "/JPEGImages/" + stem + ".jpg", "img");
  }
  const std::string in = root + "/Annotations/";
  return {
      {"malformed", in + "malformed.xml:2:3: mismatched tag"},
      {"nan", in + "nan.xml: object 2: box extent is not finite "
                   "(xmin=0 ymin=nan xmax=1 ymax=9)"},
      {"no_number", in + "no_number.xml: object 2: ymax: not a number: '12px'"},
      {"missing", in + "missing.xml: No such file or directory"},
      {"directory", in + "directory.xml: not a regular file"},
  };
}

// --keep-going: an entry whose annotation cannot be used is skipped whole
// (its error on standard error just before its own line, nothing written,
// nothing counted) and the run goes on to the summary; the other entries
// come out as they do without the unusable ones.
TEST_F(RunTest, KeepGoingSkipsUnusableAnnotationsWhole) {
  add_mixed_dataset();
  ScratchDir clean_out;
  TestDisk clean_disk;
  ASSERT_TRUE(run_into(clean_disk, in_.path(), clean_out / "out", 0).ok());
  const auto clean_files = snapshot(clean_out / "out");

  std::map<std::string, std::string> errors = add_unusable_entries(in_.path());
  const std::string out_annotations = out_.path() + "/Annotations/";
  const std::vector<std::string> order = listing_order(in_ / "Annotations");
  const std::string summary =
      "\n3 invalid bboxes in 3 invalid files, remove 3 empty files\n"
      "6 annotations could not be used\n";
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(workers);
    ScratchDir fresh;
    const std::string out = fresh / "out";
    errors["non_ascii"] = out +
                          "/Annotations/non_ascii.xml: cannot write name "
                          "'caf\xc3\xa9' in US-ASCII";
    TestDisk disk;
    RunOutcome outcome;
    ASSERT_TRUE(
        run_keeping_going(disk, in_.path(), out, workers, &outcome).ok());
    EXPECT_EQ(snapshot(out), clean_files);

    std::string lines, error_lines;
    std::vector<size_t> skipped;
    for (size_t i = 0; i < order.size(); ++i) {
      const std::string& stem = order[i];
      std::string message;
      if (errors.count(stem)) {
        message = "annotation could not be used, will not copy.";
        error_lines += "annosift: " + errors.at(stem) + "\n";
        skipped.push_back(i);
      } else {
        const char* messages[] = {
            "copied", "all labels are removed, will not copy.",
            "xml and jpg not match, will not copy.", "copied"};
        message = messages[std::stoi(stem.substr(1)) % 4];
      }
      lines += std::to_string(i + 1) + "/" + std::to_string(order.size()) +
               " " + pad(stem) + " " + message + "\n";
    }
    EXPECT_EQ(disk.written(1), lines + summary);
    EXPECT_EQ(without_notes(disk.written(2)), error_lines);
    ASSERT_EQ(outcome.unusable.size(), skipped.size());
    for (size_t k = 0; k < skipped.size(); ++k) {
      EXPECT_EQ(outcome.unusable[k].index, skipped[k]);
      EXPECT_EQ(outcome.unusable[k].stem, order[skipped[k]]);
      EXPECT_EQ(outcome.unusable[k].error.ToString(),
                errors.at(order[skipped[k]]));
    }
  }

  // Without it, the first of them ends the run as before.
  TestDisk disk;
  RunOutcome outcome;
  FdLineSink sink(disk, 1);
  Reporter reporter(sink, false);
  EXPECT_FALSE(run_job(disk, in_.path(), out_.path(), &reporter, 0,
                       RunOptions(), nullptr, &outcome)
                   .ok());
  EXPECT_TRUE(outcome.unusable.empty());
}

// A listing that fails after entries were skipped for their annotations
// still ends the run, whatever those entries left in the slots they used.
TEST_F(RunTest, KeepGoingStillEndsTheRunWhenTheListingFails) {
  // Enough names to spill the listing; every annotation unusable.
  const std::string long_stem(200, 'n');
  for (int k = 0; k < 2700; ++k) {
    const std::string stem = long_stem + std::to_string(k);
    write_file(in_ / "Annotations/" + stem + ".xml", "<a>");
    write_file(in_ / "JPEGImages/" + stem + ".jpg", "");
  }
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(workers);
    ScratchDir fresh;
    SpillReadFailingDisk disk;
    RunOutcome outcome;
    const Status s =
        run_keeping_going(disk, in_.path(), fresh / "out", workers, &outcome);
    EXPECT_EQ(s.ToString(), in_ / "Annotations: Input/output error");
    EXPECT_GT(outcome.unusable.size(), 0u);
    EXPECT_LT(outcome.unusable.size(), 2700u);
  }
}

}  // namespace
}  // namespace annosift
