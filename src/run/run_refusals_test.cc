#include "run/run_test_support.h"

namespace annosift {
namespace {

// An output that is the input, as a whole or in one of its directories, is
// refused before anything is created: a refusal, not a failed call.
TEST_F(RunTest, RefusesAnOutputThatIsTheInput) {
  add_mixed_dataset();
  const auto input = snapshot(in_.path());
  // Output roots whose directory `first` is a link to the input's `second`.
  ScratchDir other;
  const std::pair<std::string, std::string> links[] = {
      {"Annotations", "Annotations"},
      {"JPEGImages", "Annotations"},
      {"Annotations", "JPEGImages"},
      {"JPEGImages", "."},
  };
  for (const auto& [first, second] : links) {
    make_dirs_or_die(other / first + second);
    ASSERT_EQ(::symlink((in_ / second).c_str(),
                        (other / first + second + "/" + first).c_str()),
              0);
  }
  const std::pair<std::string, std::string> cases[] = {
      {in_.path(), in_.path() + ": is the same directory as " + in_.path()},
      {in_ / ".", in_ / ".: is the same directory as " + in_.path()},
      {other / "AnnotationsAnnotations",
       other / "AnnotationsAnnotations/Annotations: is the same directory as " +
           in_.path() + "/Annotations"},
      {other / "JPEGImagesAnnotations",
       other / "JPEGImagesAnnotations/JPEGImages: is the same directory as " +
           in_.path() + "/Annotations"},
      {other / "AnnotationsJPEGImages",
       other / "AnnotationsJPEGImages/Annotations: is the same directory as " +
           in_.path() + "/JPEGImages"},
      {other / "JPEGImages.",
       other / "JPEGImages./JPEGImages: is the same directory as " +
           in_.path()},
  };
  for (const auto& [out, message] : cases) {
    TestDisk disk;
    const Status s = run_into(disk, in_.path(), out, 0);
    EXPECT_EQ(s.code(), Status::Code::kRefused);
    EXPECT_EQ(s.error_number(), 0);
    EXPECT_EQ(s.ToString(), message);
    EXPECT_EQ(disk.written(1), "");
  }
  EXPECT_EQ(snapshot(in_.path()), input);
  // Refused before anything was created.
  for (const auto& [first, second] : links) {
    std::vector<std::string> names;
    ASSERT_TRUE(list_dir(RealDisk(), other / first + second, &names).ok());
    EXPECT_EQ(names, std::vector<std::string>{first});
  }
}

// A symbolic link planted at the output's ImageSets (or at a directory in
// it) after the run started, into the input's Annotations or a directory
// deep in its JPEGImages, never receives a list or a new directory: the
// run is refused as it opens what stands there, and the input is as it was.
TEST_F(RunTest, ALinkPlantedAtTheOutputsImageSetsMidRunIsRefused) {
  add_mixed_dataset();
  make_dirs_or_die(in_ / "ImageSets/Main");
  make_dirs_or_die(in_ / "JPEGImages/sub");
  write_file(in_ / "ImageSets/Main/train.txt", "e0\ne3\n");
  const std::map<std::string, std::string> before = snapshot(in_.path());
  const struct {
    const char* at;      // below the output root
    const char* target;  // below the input root
    const char* refusal;
  } cases[] = {
      {"ImageSets", "Annotations",
       "/ImageSets: is the same directory as {in}/Annotations"},
      {"ImageSets", "JPEGImages/sub",
       "/ImageSets: lies in the input directory {in}/JPEGImages"},
      {"ImageSets/Main", "Annotations",
       "/ImageSets/Main: is the same directory as {in}/Annotations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.at) + " -> " + c.target);
    ScratchDir fresh;
    const std::string out = fresh / "out";
    const std::string at = out + "/" + c.at;
    const std::string target = in_ / c.target;
    TestDisk disk;
    // Once the entries are done: at the first look at the name, made by
    // the run relative to the directory that holds it.
    bool planted = false;
    disk.set_path_hook([&](const std::string& call, const std::string& path) {
      const std::string name =
          c.at == std::string("ImageSets") ? "ImageSets" : "Main";
      if (planted || call != "fstatat" || path.size() < name.size() ||
          path.compare(path.size() - name.size(), name.size(), name) != 0 ||
          path.find(in_.path()) == 0) {
        return;
      }
      planted = true;
      if (name == "Main") make_dirs_or_die(out + "/ImageSets");
      ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0);
    });
    RunOptions options;
    options.image_sets = true;
    const Status s = run_into(disk, in_.path(), out, 0, options);
    EXPECT_TRUE(planted);
    std::string refusal = c.refusal;
    refusal.replace(refusal.find("{in}"), 4, in_.path());
    EXPECT_EQ(s.code(), Status::Code::kRefused) << s.ToString();
    EXPECT_EQ(s.ToString(), out + refusal);
    EXPECT_EQ(snapshot(in_.path()), before);
  }
}

// A report that would replace a file of the input, or stand among the
// run's own output files, is refused before anything is created, wherever
// its directory lies: the input root, anywhere in the input's Annotations,
// JPEGImages or ImageSets, the output's Annotations or JPEGImages (made by
// the run or not), or, with --image-sets, the output's ImageSets.
TEST_F(RunTest, AReportAmongTheInputsOrTheOutputsFilesIsRefused) {
  add_mixed_dataset();
  make_dirs_or_die(in_ / "ImageSets/Main");
  make_dirs_or_die(in_ / "JPEGImages/sub");
  write_file(in_ / "ImageSets/Main/train.txt", "e0\ne3\n");
  const std::map<std::string, std::string> before = snapshot(in_.path());
  ScratchDir fresh;
  const std::string out = fresh / "out";
  const std::string in = in_.path();
  const struct {
    std::string report;
    bool out_exists;
    std::string refusal;  // the cause
  } cases[] = {
      {in + "/r.jsonl", false, "lies in the input directory " + in},
      {in + "/ImageSets/Main/train.txt", false,
       "lies in the input directory " + in + "/ImageSets"},
      {in + "/JPEGImages/sub/r.jsonl", false,
       "lies in the input directory " + in + "/JPEGImages"},
      {out + "/Annotations/e0.xml", true,
       "lies in the output directory " + out + "/Annotations"},
      {out + "/JPEGImages/e0.jpg", true,
       "lies in the output directory " + out + "/JPEGImages"},
      {out + "/./JPEGImages/r.jsonl", false,
       "lies in the output directory " + out + "/JPEGImages"},
      {out + "/ImageSets/Main/r.txt", false,
       "lies in the output directory " + out + "/ImageSets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    if (c.out_exists) {
      ASSERT_TRUE(run_into(RealDisk(), in, out, 0).ok());
    }
    const std::map<std::string, std::string> out_before =
        c.out_exists ? snapshot(out) : std::map<std::string, std::string>();
    TestDisk disk;
    RunOptions options;
    options.report_path = c.report;
    options.image_sets = true;
    const Status s = run_into(disk, in, out, 0, options);
    EXPECT_EQ(s.code(), Status::Code::kRefused) << s.ToString();
    EXPECT_EQ(s.ToString(), c.report + ": " + c.refusal);
    EXPECT_EQ(snapshot(in), before);
    if (c.out_exists) {
      EXPECT_EQ(snapshot(out), out_before);
    } else {
      EXPECT_FALSE(path_exists(RealDisk(), out));
    }
    std::filesystem::remove_all(out);
  }
}

// Runs into `out` with a quiet reporter, so that the summary is the first
// line written to standard output.
Status run_quietly(Disk& disk, const std::string& in, const std::string& out,
                   const RunOptions& options) {
  FdLineSink sink(disk, 1);
  Reporter reporter(sink, false, /*quiet=*/true);
  Status s = run_job(disk, in, out, &reporter, 0, options);
  if (s.ok()) s = reporter.Flush();
  return s;
}

// Standard output failing at the summary line, after the report is in
// place: the error record is written over the summary record in the placed
// file itself, with no second copy that would need room beside it; when
// even that cannot be written (the disk is full), the report is taken back
// and the error line says so. Never a report ending in its summary.
TEST_F(RunTest, AReportPlacedBeforeTheSummaryFailsEndsInTheErrorOrGoes) {
  add_mixed_dataset();
  for (const bool disk_full : {false, true}) {
    SCOPED_TRACE(disk_full ? "disk full" : "room");
    ScratchDir fresh;
    TestDisk disk;
    disk.fail_writes_with(ENOSPC);  // standard output only
    bool summary_tried = false;
    std::vector<std::string> after;  // the calls after the summary line
    disk.set_path_hook([&](const std::string& call, const std::string& path) {
      if (summary_tried) after.push_back(call + "(" + path + ")");
      if (call == "write" && path == "<stdout>" && !summary_tried) {
        summary_tried = true;
        if (disk_full) disk.fail_calls_on("write", "", ENOSPC);
      }
    });
    RunOptions options;
    options.report_path = fresh / "r.jsonl";
    const Status s = run_quietly(disk, in_.path(), fresh / "out", options);
    ASSERT_TRUE(summary_tried);
    EXPECT_EQ(s.error_number(), ENOSPC);
    for (const std::string& call : after) {
      EXPECT_NE(call, "openat(.)") << "a second copy of the report";
      EXPECT_NE(call.rfind("linkat", 0), 0u) << call;
    }
    if (!disk_full) {
      EXPECT_EQ(s.ToString(), "standard output: No space left on device");
      const std::string report = read_file(options.report_path);
      ASSERT_FALSE(report.empty());
      const size_t last = report.rfind('\n', report.size() - 2);
      EXPECT_EQ(report.substr(last + 1),
                "{\"type\": \"error\", \"index\": null, \"path\": "
                "\"standard output\", \"message\": \"No space left on "
                "device\"}\n");
      EXPECT_EQ(report.find("\"summary\""), std::string::npos);
    } else {
      EXPECT_EQ(s.ToString(),
                "standard output: No space left on device (no report left, " +
                    options.report_path +
                    " could not take the error: No space left on device)");
      EXPECT_FALSE(path_exists(RealDisk(), options.report_path));
    }
    EXPECT_EQ(snapshot(fresh.path()).count("/r.jsonl"), disk_full ? 0u : 1u);
  }
}

// A run that fails at an entry on a full disk, whose report cannot then
// be written either, says so in its error line.
TEST_F(RunTest, AFailedRunThatCannotLeaveItsReportSaysSo) {
  add_mixed_dataset();
  ScratchDir fresh;
  TestDisk disk;
  disk.fail_calls_on("write", "", ENOSPC);
  RunOptions options;
  options.report_path = fresh / "r.jsonl";
  const Status s = run_quietly(disk, in_.path(), fresh / "out", options);
  EXPECT_EQ(s.error_number(), ENOSPC);
  const std::string lost = " (no report left, " + options.report_path +
                           " could not take the error: No space left on "
                           "device)";
  ASSERT_GT(s.ToString().size(), lost.size()) << s.ToString();
  EXPECT_EQ(s.ToString().substr(s.ToString().size() - lost.size()), lost);
  EXPECT_EQ(s.path().rfind(fresh / "out/", 0), 0u) << s.ToString();
  EXPECT_FALSE(path_exists(RealDisk(), options.report_path));
}

}  // namespace
}  // namespace annosift
