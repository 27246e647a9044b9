// Where a run's report, page and export may go: a table of targets against
// every output and input path of a run, each refused before anything is
// created, and the few that are the run's own ground let through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "report/fd_line_sink.h"
#include "report/report.h"
#include "run/run.h"
#include "testing/scratch_dir.h"

namespace annosift {
namespace {

constexpr char kBox[] =
    "<annotation><size><width>50</width><height>50</height></size><object>"
    "<name>dog</name><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>20</xmax>"
    "<ymax>20</ymax></bndbox></object></annotation>\n";

class TargetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir :
         {"Annotations", "JPEGImages", "ImageSets/Main", "extra/deep"}) {
      make_dirs_or_die(in_ / dir);
    }
    write_file(in_ / "Annotations/a.xml", kBox);
    write_file(in_ / "JPEGImages/a.jpg", "image a");
    write_file(in_ / "ImageSets/Main/train.txt", "a\n");
    write_file(in_ / "extra/r.jsonl", "the input's own file");
    write_file(in_ / "extra/deep/page.html", "the input's own page");
  }

  // A run with the export, the split lists and `report` and `page`.
  Status run(const std::string& out, const std::string& report,
             const std::string& page, bool exports = true) {
    FdLineSink sink(RealDisk(), 1);
    Reporter reporter(sink, false, /*quiet=*/true);
    RunOptions options;
    options.report_path = report;
    options.html_path = page;
    options.image_sets = true;
    options.exports.coco = exports;
    options.exports.yolo = exports;
    return run_job(RealDisk(), in_.path(), out, &reporter, 0, options);
  }

  ScratchDir in_, root_;
};

TEST_F(TargetsTest, AReportOrPageOverAnyInputOrOutputIsRefusedUntouched) {
  const std::string in = in_.path();
  const std::string out = root_ / "out";
  ASSERT_TRUE(run(out, "", "").ok());  // an earlier run's output, export too
  ASSERT_EQ(symlink(out.c_str(), (root_ / "link").c_str()), 0);
  const struct {
    std::string target;
    std::string cause;
  } cases[] = {
      {in + "/r.jsonl", "lies in the input directory " + in},
      {in + "/extra/r.jsonl", "lies in the input directory " + in},
      {in + "/extra/deep/page.html", "lies in the input directory " + in},
      {in + "/Annotations/a.xml",
       "lies in the input directory " + in + "/Annotations"},
      {in + "/JPEGImages/a.jpg",
       "lies in the input directory " + in + "/JPEGImages"},
      {in + "/ImageSets/Main/train.txt",
       "lies in the input directory " + in + "/ImageSets"},
      {out + "/Annotations/a.xml",
       "lies in the output directory " + out + "/Annotations"},
      {out + "/JPEGImages/a.jpg",
       "lies in the output directory " + out + "/JPEGImages"},
      {out + "/ImageSets/Main/train.txt",
       "lies in the output directory " + out + "/ImageSets"},
      {out + "/labels/a.txt",
       "lies in the output directory " + out + "/labels"},
      {out + "/annotations.json",
       "is the export's " + out + "/annotations.json"},
      {out + "/classes.txt", "is the export's " + out + "/classes.txt"},
      {out + "/data.yaml", "is the export's " + out + "/data.yaml"},
      {out + "/./data.yaml", "is the export's " + out + "/data.yaml"},
      {root_ / "link/annotations.json",
       "is the export's " + out + "/annotations.json"},
  };
  const auto in_before = snapshot(in);
  const auto out_before = snapshot(out);
  for (const auto& c : cases) {
    for (const bool as_page : {false, true}) {
      SCOPED_TRACE(c.target + (as_page ? " as the page" : " as the report"));
      const std::string other = root_ / (as_page ? "r.jsonl" : "page.html");
      const Status s =
          as_page ? run(out, other, c.target) : run(out, c.target, other);
      EXPECT_EQ(s.code(), Status::Code::kRefused) << s.ToString();
      EXPECT_EQ(s.ToString(), c.target + ": " + c.cause);
      EXPECT_EQ(snapshot(in), in_before);
      EXPECT_EQ(snapshot(out), out_before);
      EXPECT_FALSE(std::filesystem::exists(other)) << "made before refusing";
    }
  }
}

TEST_F(TargetsTest, TheReportAndThePageNamingOneFileAreRefused) {
  const std::string out = root_ / "out";
  for (const std::string& page :
       {root_ / "x.html", root_.path() + "/./x.html",
        root_.path() + "/../" +
            std::filesystem::path(root_.path()).filename().string() +
            "/x.html"}) {
    SCOPED_TRACE(page);
    const Status s = run(out, root_ / "x.html", page);
    EXPECT_EQ(s.ToString(), page + ": is the report too");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(root_ / "x.html"));
  }
}

TEST_F(TargetsTest, TheRunsOwnGroundTakesAReportOrAPage) {
  const struct {
    std::string out;
    std::string report;
    bool exports;
  } cases[] = {
      // In the output root beside the export.
      {root_ / "out", root_ / "out/r.jsonl", true},
      // An export file's name, with no export.
      {root_ / "plain", root_ / "plain/annotations.json", false},
      // An output root inside the input root, and the report in it.
      {in_ / "clean", in_ / "clean/r.jsonl", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    std::filesystem::create_directories(c.out);
    const Status s = run(c.out, c.report, c.out + "/page.html", c.exports);
    EXPECT_TRUE(s.ok()) << s.ToString();
    EXPECT_TRUE(std::filesystem::exists(c.report));
    EXPECT_TRUE(std::filesystem::exists(c.out + "/page.html"));
  }
}

// The input's Annotations a link to the output's labels: the export would
// write its label files into the input.
TEST_F(TargetsTest, AnExportIntoTheInputIsRefused) {
  ScratchDir other;
  const std::string out = other / "out";
  make_dirs_or_die(out + "/labels");
  write_file(out + "/labels/a.xml", kBox);
  std::filesystem::remove_all(in_ / "Annotations");
  ASSERT_EQ(symlink((out + "/labels").c_str(), (in_ / "Annotations").c_str()),
            0);
  const auto before = snapshot(other.path());
  const Status s = run(out, "", "");
  EXPECT_EQ(s.code(), Status::Code::kRefused) << s.ToString();
  EXPECT_EQ(s.ToString(), out + "/labels: is the same directory as " +
                              in_.path() + "/Annotations");
  EXPECT_EQ(snapshot(other.path()), before);
}

// A report or page whose directory does not exist is refused before
// anything is made, the output root excepted when the run is to make it
// (however it is spelled), and made before its report there.
TEST_F(TargetsTest, AReportOrPageInAMissingDirectoryIsRefusedFirst) {
  const std::string out = root_ / "out";
  const struct {
    std::string report, page;
    bool ok;
  } cases[] = {
      {root_ / "none/r.jsonl", "", false},
      {"", root_ / "none/p.html", false},
      {root_ / "out/sub/r.jsonl", "", false},
      {"", root_ / "out/sub/p.html", false},
      {root_ / "out/r.jsonl", root_ / "out/p.html", true},
      {root_ / "out/./r.jsonl", root_ / "out//p.html", true},
      // The kernel finds no "none" to go up from, also once out/ exists.
      {root_ / "none/../out/r.jsonl", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report + " " + c.page);
    std::filesystem::remove_all(out);
    const Status s = run(out, c.report, c.page);
    if (c.ok) {
      EXPECT_TRUE(s.ok()) << s.ToString();
      continue;
    }
    EXPECT_EQ(s.ToString(), (c.report.empty() ? c.page : c.report) +
                                ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace annosift
