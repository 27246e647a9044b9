#pragma once

// What the run's tests share: the datasets they run over, the ways they
// run a job, and the checks of what a run cut short leaves.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>
#include "fs/file_ops.h"
#include "output/staged_file.h"
#include "output/temporary_registry.h"
#include "report/fd_line_sink.h"
#include "run/run.h"
#include "testing/call_sweep.h"
#include "testing/disk_doubles.h"
#include "testing/scratch_dir.h"
#include "testing/system_disk.h"
#include "testing/test_disk.h"

namespace annosift {

inline std::string box(int xmin, int ymin, int xmax, int ymax) {
  return "<object><bndbox><xmin>" + std::to_string(xmin) + "</xmin><ymin>" +
         std::to_string(ymin) + "</ymin><xmax>" + std::to_string(xmax) +
         "</xmax><ymax>" + std::to_string(ymax) + "</ymax></bndbox></object>";
}

// The stems of `dir` in the order the file system lists them.
inline std::vector<std::string> listing_order(const std::string& dir) {
  std::vector<std::string> names;
  EXPECT_TRUE(list_dir(RealDisk(), dir, &names).ok());
  for (std::string& name : names) name = name.substr(0, name.rfind('.'));
  return names;
}

// The error lines of `text`, written to standard error, without the notes
// that end a run ("annosift: note: ...").
inline std::string without_notes(const std::string& text) {
  std::string lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + start, next - start);
    if (!line.starts_with("annosift: note: ")) lines.append(line);
    start = next;
  }
  return lines;
}

inline std::string pad(const std::string& stem) {
  return stem + std::string(stem.size() < 40 ? 40 - stem.size() : 0, ' ');
}

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dirs_or_die(in_ / "Annotations");
    make_dirs_or_die(in_ / "JPEGImages");
  }
  static void add_to(const std::string& root, const std::string& stem,
                     const std::string& objects, bool image) {
    write_file(root + "/Annotations/" + stem + ".xml",
               "<annotation>\n" + objects + "\n</annotation>\n");
    if (image) write_file(root + "/JPEGImages/" + stem + ".jpg", "img " + stem);
  }
  // A dataset of several entries with every outcome.
  static void add_mixed_dataset_to(const std::string& root) {
    make_dirs_or_die(root + "/Annotations");
    make_dirs_or_die(root + "/JPEGImages");
    for (int k = 0; k < 12; ++k) {
      const std::string stem = "e" + std::to_string(k);
      switch (k % 4) {
        case 0:
          add_to(root, stem, box(0, 0, 10, 10) + box(0, 0, 0, 5), true);
          break;
        case 1:
          add_to(root, stem, box(0, 0, 60, 10), true);
          break;
        case 2:
          add_to(root, stem, box(1, 1, 9, 9), false);
          break;
        case 3:
          add_to(root, stem, box(2, 2, 30, 40), true);
          break;
      }
    }
  }
  void add_mixed_dataset() { add_mixed_dataset_to(in_.path()); }
  static Status run_into(Disk& disk, const std::string& in,
                         const std::string& out, unsigned workers,
                         const RunOptions& options = RunOptions(),
                         RunCounters* counts = nullptr) {
    FdLineSink sink(disk, 1);
    Reporter reporter(sink, false);
    Status s = run_job(disk, in, out, &reporter, workers, options, counts);
    if (s.ok())
      s = reporter.Flush();
    else
      reporter.Flush();
    return s;
  }
  Status run(Disk& disk, unsigned workers = 0) {
    return run_into(disk, in_.path(), out_.path(), workers);
  }

  ScratchDir in_;
  ScratchDir out_;
};

// The output left by a run that was cut short, compared with `complete`,
// the output of the same run uncut: no temporary, every file present is
// complete, and no annotation stands without its image.
inline void expect_only_whole_files(
    const std::map<std::string, std::string>& files,
    const std::map<std::string, std::string>& complete) {
  for (const auto& [rel, content] : files) {
    EXPECT_EQ(rel.find(".annosift-"), std::string::npos) << rel;
    ASSERT_TRUE(complete.count(rel)) << rel;
    EXPECT_EQ(content, complete.at(rel)) << rel;
    if (rel.size() > 4 && rel.substr(rel.size() - 4) == ".xml") {
      const std::string image =
          "/JPEGImages/" + rel.substr(13, rel.size() - 17) + ".jpg";
      EXPECT_TRUE(files.count(image)) << rel << " without its image";
    }
  }
}

// No output file of the entries at `first` and after in listing order
// `order`.
inline void expect_no_files_from(
    const std::vector<std::string>& order, size_t first,
    const std::map<std::string, std::string>& files) {
  for (size_t k = first; k < order.size(); ++k) {
    EXPECT_FALSE(files.count("/Annotations/" + order[k] + ".xml")) << order[k];
    EXPECT_FALSE(files.count("/JPEGImages/" + order[k] + ".jpg")) << order[k];
  }
}

// Every entry whose "copied" line is in `lines` has its files in `files`.
inline void expect_files_of_copied_lines(
    const std::string& lines, const std::map<std::string, std::string>& files) {
  size_t line_start = 0;
  while (line_start < lines.size()) {
    const size_t end = lines.find('\n', line_start);
    const std::string line = lines.substr(line_start, end - line_start);
    line_start = end + 1;
    if (line.size() < 6 || line.substr(line.size() - 6) != "copied") continue;
    const size_t stem_start = line.find(' ') + 1;
    const std::string stem =
        line.substr(stem_start, line.find(' ', stem_start) - stem_start);
    EXPECT_TRUE(files.count("/Annotations/" + stem + ".xml")) << stem;
    EXPECT_TRUE(files.count("/JPEGImages/" + stem + ".jpg")) << stem;
  }
}

// The report that a run cut short by a failure leaves in `dir`, compared
// with `complete`, the report of the same run uncut: no temporary; none at
// all, or one whose entry records are those of the complete report up to
// the failure, followed by the error record; or, when the run succeeded all
// the same, one that ends in the summary record.
inline void expect_whole_report(const std::string& dir,
                                const std::string& complete, bool succeeded) {
  std::string report;
  for (const auto& [rel, content] : snapshot(dir)) {
    EXPECT_EQ(rel.find(".annosift-"), std::string::npos) << rel;
    if (rel == "/report.jsonl") report = content;
  }
  if (report.empty()) return;
  ASSERT_EQ(report.back(), '\n');
  const size_t last = report.rfind('\n', report.size() - 2) + 1;
  // A run that succeeded all the same may have found an image missing.
  if (!succeeded) {
    EXPECT_EQ(complete.compare(0, last, report, 0, last), 0) << report;
  }
  EXPECT_EQ(report.compare(last, 18,
                           succeeded ? "{\"type\": \"summary\""
                                     : "{\"type\": \"error\", "),
            0)
      << report;
}

// Runs with --keep-going, the error lines going to descriptor 2.
inline Status run_keeping_going(Disk& disk, const std::string& in,
                                const std::string& out, unsigned workers,
                                RunOutcome* outcome,
                                ImageCheck check = ImageCheck::kNone) {
  FdLineSink sink(disk, 1);
  FdLineSink errors(disk, 2);
  Reporter reporter(sink, false, false, &errors);
  RunOptions options;
  options.keep_going = true;
  options.check_images = check;
  Status s =
      run_job(disk, in, out, &reporter, workers, options, nullptr, outcome);
  if (s.ok())
    s = reporter.Flush();
  else
    reporter.Flush();
  return s;
}

// A dataset of real images (the image unit's own), each entry's box within
// the image. With `comment`, each image holds a comment segment of that
// many bytes after its start, which makes it larger than the few KiB the
// header check reads.
inline void add_checked_dataset_to(const std::string& root, int entries,
                                   size_t comment = 0) {
  std::string jpeg = read_file(ANNOSIFT_IMAGE_TESTDATA "/plain.jpg");
  if (comment > 0) {
    const size_t length = comment + 2;
    std::string segment = "\xff\xfe";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xff);
    segment += std::string(comment, 'c');
    jpeg.insert(2, segment);  // after the start-of-image marker
  }
  for (int k = 0; k < entries; ++k) {
    const std::string stem = "c" + std::to_string(k);
    write_file(root + "/Annotations/" + stem + ".xml",
               "<annotation><size><width>24</width><height>16</height>"
               "</size>" +
                   box(1, 1, 9, 9) + "</annotation>");
    write_file(root + "/JPEGImages/" + stem + ".jpg", jpeg);
  }
}

}  // namespace annosift
