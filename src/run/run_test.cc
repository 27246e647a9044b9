#include "run/run.h"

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
#include "testing/call_sweep.h"
#include "testing/disk_doubles.h"
#include "testing/scratch_dir.h"
#include "testing/system_disk.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

std::string box(int xmin, int ymin, int xmax, int ymax) {
  return "<object><bndbox><xmin>" + std::to_string(xmin) + "</xmin><ymin>" +
         std::to_string(ymin) + "</ymin><xmax>" + std::to_string(xmax) +
         "</xmax><ymax>" + std::to_string(ymax) + "</ymax></bndbox></object>";
}

// The stems of `dir` in the order the file system lists them.
std::vector<std::string> listing_order(const std::string& dir) {
  std::vector<std::string> names;
  EXPECT_TRUE(list_dir(RealDisk(), dir, &names).ok());
  for (std::string& name : names) name = name.substr(0, name.rfind('.'));
  return names;
}

// The error lines of `text`, written to standard error, without the notes
// that end a run ("annosift: note: ...").
std::string without_notes(const std::string& text) {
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

std::string pad(const std::string& stem) {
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

TEST_F(RunTest, ReportsEveryEntryInListingOrderThenTheSummary) {
  add_mixed_dataset();
  TestDisk disk;
  RunCounters counts;
  ASSERT_TRUE(
      run_into(disk, in_.path(), out_.path(), 0, RunOptions(), &counts).ok());
  RunCounters expected_counts;
  expected_counts.entries = 12;
  expected_counts.copied = 6;
  expected_counts.image_missing = 3;
  expected_counts.all_labels_removed = 3;
  expected_counts.removed(RemovalReason::invalid) =
      expected_counts.files_with(RemovalReason::invalid) = 3;
  expected_counts.removed(RemovalReason::extreme_aspect) =
      expected_counts.files_with(RemovalReason::extreme_aspect) = 3;
  EXPECT_TRUE(counts == expected_counts);
  std::string expected;
  const std::vector<std::string> order = listing_order(in_ / "Annotations");
  for (size_t i = 0; i < order.size(); ++i) {
    const int k = std::stoi(order[i].substr(1));
    const char* message[] = {"copied", "all labels are removed, will not copy.",
                             "xml and jpg not match, will not copy.", "copied"};
    expected += std::to_string(i + 1) + "/12 " + pad(order[i]) + " " +
                message[k % 4] + "\n";
  }
  expected += "\n3 invalid bboxes in 3 invalid files, remove 3 empty files\n";
  EXPECT_EQ(disk.written(1), expected);
}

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

TEST_F(RunTest, ShortReadsAndWritesChangeNothing) {
  add_mixed_dataset();
  TestDisk plain;
  ASSERT_TRUE(run(plain).ok());
  const auto expected = snapshot(out_.path());

  ScratchDir other;
  TestDisk trickling;
  trickling.set_max_read(1);
  trickling.set_max_write(3);
  const std::string out2 = other / "out";
  ASSERT_TRUE(run_into(trickling, in_.path(), out2, 2).ok());
  EXPECT_EQ(snapshot(out2), expected);
  EXPECT_EQ(trickling.written(1), plain.written(1));
}

// Where copy_file_range cannot serve a pair of files (another file system,
// an old kernel, a file system without it), images are copied by reading
// and writing, through short reads and writes and across the copy buffer,
// to the same output.
TEST_F(RunTest, ImagesAreCopiedByReadingWhereTheKernelCannotCopyInPlace) {
  add_mixed_dataset();
  std::string large(600 * 1024, '\0');
  for (size_t k = 0; k < large.size(); ++k)
    large[k] = static_cast<char>(k * 7 % 251);
  write_file(in_ / "JPEGImages/e0.jpg", large);
  TestDisk plain;
  ASSERT_TRUE(run(plain).ok());
  const auto expected = snapshot(out_.path());
  ASSERT_EQ(expected.at("/JPEGImages/e0.jpg"), large);

  for (int err : {EXDEV, ENOSYS, EOPNOTSUPP, EINVAL, EBADF, EPERM}) {
    SCOPED_TRACE("copy_file_range fails with errno " + std::to_string(err));
    ScratchDir other;
    NoCopyRangeDisk disk(err);
    disk.set_max_read(4096 + 1);
    disk.set_max_write(1000);
    ASSERT_TRUE(run_into(disk, in_.path(), other / "out", 2).ok());
    EXPECT_EQ(snapshot(other / "out"), expected);
    EXPECT_EQ(disk.written(1), plain.written(1));
  }
}

// With --sync every output file's data is flushed before its name appears,
// and the output's directories after the last one and before the summary;
// without it, nothing is flushed.
TEST_F(RunTest, SyncFlushesEveryFileThenTheDirectoriesBeforeTheSummary) {
  add_mixed_dataset();
  for (bool sync : {true, false}) {
    for (unsigned workers : {0u, 3u}) {
      SCOPED_TRACE(std::string(sync ? "sync" : "no sync") + ", workers " +
                   std::to_string(workers));
      ScratchDir fresh;
      const std::string out = fresh / "out";
      make_dirs_or_die(out + "/JPEGImages");
      write_file(out + "/JPEGImages/e3.jpg",
                 "old");  // replaced under a temporary
      SyncRecordingDisk disk;
      RunOptions options;
      options.sync = sync;
      ASSERT_TRUE(run_into(disk, in_.path(), out, workers, options).ok());
      if (!sync) {
        EXPECT_TRUE(disk.flushed.empty());
        EXPECT_EQ(disk.dirs_flushed, 0);
        continue;
      }
      for (const std::string dir : {"/Annotations/", "/JPEGImages/"}) {
        std::vector<std::string> names;
        ASSERT_TRUE(list_dir(RealDisk(), out + dir, &names).ok());
        EXPECT_EQ(names.size(), 6u);
        for (const std::string& name : names) {
          struct stat st;
          ASSERT_EQ(::stat((out + dir + name).c_str(), &st), 0);
          EXPECT_TRUE(disk.flushed.count(st.st_ino)) << dir << name;
        }
      }
      // Annotations, JPEGImages, the root and the directory that holds it.
      EXPECT_EQ(disk.dirs_flushed, 4);
      const auto& ev = disk.events;
      const auto last_place = std::find(ev.rbegin(), ev.rend(), "place");
      const auto first_dir = std::find(ev.begin(), ev.end(), "dir");
      const auto first_line = std::find(ev.begin(), ev.end(), "stdout");
      ASSERT_NE(first_dir, ev.end());
      ASSERT_NE(last_place, ev.rend());
      EXPECT_LT(ev.rend() - last_place - 1, first_dir - ev.begin());
      EXPECT_LT(first_dir, first_line);
    }
  }
}

// With --sync, an output root made with missing ancestors has every
// directory the run made flushed, and each directory that holds one, so
// that none of their names can vanish in a power cut.
TEST_F(RunTest, SyncFlushesEveryDirectoryTheRunMade) {
  add_mixed_dataset();
  ScratchDir top;
  const std::string out = top / "deep/a/b/out";
  SyncRecordingDisk disk;
  RunOptions options;
  options.sync = true;
  ASSERT_TRUE(run_into(disk, in_.path(), out, 0, options).ok());
  for (const char* dir :
       {"", "/deep", "/deep/a", "/deep/a/b", "/deep/a/b/out",
        "/deep/a/b/out/Annotations", "/deep/a/b/out/JPEGImages"}) {
    struct stat st;
    ASSERT_EQ(::stat((top.path() + dir).c_str(), &st), 0) << dir;
    EXPECT_TRUE(disk.dirs.count(st.st_ino)) << "not flushed: ." << dir;
  }
  EXPECT_EQ(disk.dirs_flushed, 7);
}

// The output left by a run that was cut short, compared with `complete`,
// the output of the same run uncut: no temporary, every file present is
// complete, and no annotation stands without its image.
void expect_only_whole_files(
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
void expect_no_files_from(const std::vector<std::string>& order, size_t first,
                          const std::map<std::string, std::string>& files) {
  for (size_t k = first; k < order.size(); ++k) {
    EXPECT_FALSE(files.count("/Annotations/" + order[k] + ".xml")) << order[k];
    EXPECT_FALSE(files.count("/JPEGImages/" + order[k] + ".jpg")) << order[k];
  }
}

// Every entry whose "copied" line is in `lines` has its files in `files`.
void expect_files_of_copied_lines(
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
void expect_whole_report(const std::string& dir, const std::string& complete,
                         bool succeeded) {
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

// A flush that fails (the disk gave up, or the file system lost the
// data) fails the run with its cause, before the file it concerns appears
// and before the summary.
TEST_F(RunTest, AFailedFlushEndsTheRunBeforeTheSummary) {
  add_mixed_dataset();
  RunOptions options;
  options.sync = true;
  TestDisk uncut;
  ASSERT_TRUE(run_into(uncut, in_.path(), out_ / "complete", 0, options).ok());
  const auto complete = snapshot(out_ / "complete");
  const uint64_t flushes = for_every_call([&](uint64_t n) {
    ScratchDir fresh;
    TestDisk disk;
    disk.fail_call_of({"fdatasync", "fsync"}, n, EIO);
    const Status s = run_into(disk, in_.path(), fresh / "out", 0, options);
    const std::string failed = disk.failed_call();
    if (failed.empty()) return false;
    SCOPED_TRACE(failed + " at flush " + std::to_string(n));
    EXPECT_EQ(s.error_number(), EIO) << s.ToString();
    EXPECT_EQ(disk.written(1).find("invalid bboxes in"), std::string::npos);
    expect_only_whole_files(snapshot(fresh / "out"), complete);
    return true;
  });
  EXPECT_EQ(flushes, 12u + 4u);  // six pairs, then four directories
}

// Makes each call of a whole run fail in turn, in both ways of staging
// files. Whatever fails, the run reports it and ends without a summary,
// leaves no temporary and no partial file, never an annotation without its
// image, keeps the output of every entry reported before the failure, and
// leaves the input untouched.
class RunFaultTest
    : public RunTest,
      public ::testing::WithParamInterface<std::tuple<bool, unsigned>> {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    StagedFile::force_named_temporaries_for_testing(std::get<0>(GetParam()));
  }
  unsigned workers() const { return std::get<1>(GetParam()); }
  void TearDown() override {
    StagedFile::force_named_temporaries_for_testing(false);
  }
};

TEST_P(RunFaultTest, AnyFailedCallEndsTheRunCleanly) {
  add_mixed_dataset();
  const auto input = snapshot(in_.path());
  const std::vector<std::string> order = listing_order(in_ / "Annotations");
  TestDisk counting;
  ScratchDir reports;
  RunOptions options;
  options.report_path = reports / "report.jsonl";
  // Into an output root that the run makes, as every run below does, so
  // that every call they make is counted, the last ones included.
  ASSERT_TRUE(
      run_into(counting, in_.path(), out_ / "out", workers(), options).ok());
  const auto complete = snapshot(out_ / "out");
  const std::string complete_report = read_file(options.report_path);
  const std::string complete_stdout = counting.written(1);
  const uint64_t calls = counting.calls();

  for (int err : {EIO, ENOSPC, EACCES, EEXIST}) {
    const uint64_t swept = for_every_call([&](uint64_t n) {
      SCOPED_TRACE("errno " + std::to_string(err) + ", call " +
                   std::to_string(n));
      ScratchDir fresh;
      const std::string out = fresh / "out";
      TestDisk disk;
      disk.fail_call(n, err);
      options.report_path = fresh / "report.jsonl";
      const Status s = run_into(disk, in_.path(), out, workers(), options);
      if (disk.failed_call().empty()) return false;
      const std::string got = disk.written(1);
      const auto files = snapshot(out);
      EXPECT_EQ(snapshot(in_.path()), input);
      expect_only_whole_files(files, complete);
      expect_whole_report(fresh.path(), complete_report, s.ok());
      if (s.ok()) {
        // A failed existence query only makes something count as absent;
        // the run may still succeed, with the same lines or with an image
        // reported missing.
        EXPECT_NE(got.find("invalid bboxes in"), std::string::npos);
        return true;
      }
      EXPECT_EQ(got.find("invalid bboxes in"), std::string::npos) << got;
      EXPECT_EQ(s.error_number(), err) << s.ToString();
      EXPECT_EQ(complete_stdout.compare(0, got.size(), got), 0) << got;
      // The run failed at the entry after the last line, unless standard
      // output itself failed: nothing of any entry beyond that one is left,
      // also where workers put it in place ahead of its turn.
      if (disk.failed_call() != "write(<stdout>)") {
        const size_t failing = std::count(got.begin(), got.end(), '\n');
        expect_no_files_from(order, failing + 1, files);
      }
      expect_files_of_copied_lines(got, files);
      return true;
    });
    EXPECT_GE(swept, calls);
  }
}

// A watcher asking the run to stop during any call of it: the run ends
// before its next entry as at a failure, with no summary, no temporary, no
// partial file and no annotation without its image; the entries whose
// lines came out are in place, and the count of finished entries is theirs.
TEST_P(RunFaultTest, CancelDuringAnyCallEndsTheRunCleanly) {
  add_mixed_dataset();
  const std::vector<std::string> order = listing_order(in_ / "Annotations");
  // Every call counts, Close too, into an output root that the run makes,
  // as every run below does, so that the last calls are reached; with
  // workers the order of calls varies a little, and a few more cover the
  // end of every order.
  TestDisk counting;
  std::atomic<uint64_t> made_in_full{0};
  counting.set_call_hook([&] { made_in_full.fetch_add(1); });
  ASSERT_TRUE(run_into(counting, in_.path(), out_ / "out", workers()).ok());
  const auto complete = snapshot(out_ / "out");
  const std::string complete_stdout = counting.written(1);
  const uint64_t calls = made_in_full + 8;

  for (uint64_t n = 0; n < calls; ++n) {
    SCOPED_TRACE("cancel at call " + std::to_string(n));
    ScratchDir fresh;
    const std::string out = fresh / "out";
    RunControl control;
    RunOptions options;
    options.control = &control;
    TestDisk disk;
    std::atomic<uint64_t> made{0};
    disk.set_call_hook([&] {
      if (made.fetch_add(1) == n) control.cancel = true;
    });
    const Status s = run_into(disk, in_.path(), out, workers(), options);
    const std::string got = disk.written(1);
    const auto files = snapshot(out);
    expect_only_whole_files(files, complete);
    expect_files_of_copied_lines(got, files);
    const uint64_t lines = std::count(got.begin(), got.end(), '\n');
    EXPECT_EQ(control.total, 12u);
    if (n == 0) {
      // Asked before the first entry: none is finished.
      EXPECT_EQ(s.code(), Status::Code::kCancelled) << s.ToString();
      EXPECT_EQ(got, "");
    }
    if (s.ok()) {
      EXPECT_EQ(got, complete_stdout);
      EXPECT_EQ(files, complete);
      EXPECT_EQ(control.done, 12u);
      continue;
    }
    EXPECT_EQ(s.code(), Status::Code::kCancelled) << s.ToString();
    EXPECT_EQ(complete_stdout.compare(0, got.size(), got), 0) << got;
    EXPECT_EQ(got.find("invalid bboxes in"), std::string::npos) << got;
    EXPECT_EQ(control.done, lines);
    // Nothing of an entry the run did not finish, also where workers had
    // put it in place ahead of its turn.
    expect_no_files_from(order, lines, files);
  }
}

// SIGTERM arriving between any two calls of a run, in a child process that
// has the tool's signal handling: the child dies by the signal, and what it
// leaves is what a failure leaves: no temporary (the handler removes a
// named one; an unnamed one goes with the process), no partial file, no
// annotation without its image, the input untouched.
TEST_P(RunFaultTest, SigtermAtAnyCallLeavesOnlyWholeFiles) {
  add_mixed_dataset();
  const auto input = snapshot(in_.path());
  TestDisk counting;
  std::atomic<uint64_t> made_in_full{0};  // every call counts, Close too
  counting.set_call_hook([&] { made_in_full.fetch_add(1); });
  ScratchDir reports;
  RunOptions options;
  options.report_path = reports / "report.jsonl";
  ASSERT_TRUE(
      run_into(counting, in_.path(), out_.path(), workers(), options).ok());
  const auto complete = snapshot(out_.path());
  const std::string complete_report = read_file(options.report_path);
  // With workers the order of calls varies a little; a few more cover the
  // end of every order.
  const uint64_t calls = made_in_full + 8;

  for (uint64_t n = 0; n < calls; ++n) {
    SCOPED_TRACE("SIGTERM before call " + std::to_string(n));
    ScratchDir fresh;
    const std::string out = fresh / "out";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      install_temporary_cleanup();
      TestDisk disk;
      std::atomic<uint64_t> made{0};  // every call counts, Close too
      disk.set_call_hook([&] {
        if (made.fetch_add(1) == n) ::raise(SIGTERM);
      });
      options.report_path = fresh / "report.jsonl";
      ::_exit(run_into(disk, in_.path(), out, workers(), options).ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      // Only a run that ended before call n was made may finish.
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_GE(n, made_in_full - 8);
      EXPECT_EQ(snapshot(out), complete);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
    }
    EXPECT_EQ(snapshot(in_.path()), input);
    expect_only_whole_files(snapshot(out), complete);
    // The report is there whole, as the uncut run made it, or not at all.
    for (const auto& [rel, content] : snapshot(fresh.path())) {
      if (rel == "/report.jsonl") {
        EXPECT_EQ(content, complete_report);
      } else if (rel != "/out") {
        EXPECT_EQ(rel.substr(0, 5), "/out/") << rel;
      }
    }
  }
}

// Both output directories are swapped for symbolic links to the input's
// own, as an attacker racing the run would, at any one call of a run over
// an earlier output. The run either refuses (the swap came before it
// opened its directories) or writes every file into the directories it
// opened, which now stand aside; the input never changes.
TEST_P(RunFaultTest, SwappingTheOutputDirectoriesAtAnyCallNeverWritesTheInput) {
  add_mixed_dataset();
  const auto input = snapshot(in_.path());
  TestDisk counting;
  std::atomic<uint64_t> made_in_full{0};
  counting.set_call_hook([&] { made_in_full.fetch_add(1); });
  ASSERT_TRUE(run(counting, workers()).ok());
  const auto complete = snapshot(out_.path());
  const char* const kDirs[] = {"Annotations", "JPEGImages"};
  int refused = 0, finished = 0;
  for (uint64_t n = 0; n < made_in_full; ++n) {
    SCOPED_TRACE("swap before call " + std::to_string(n));
    ScratchDir fresh;
    for (const auto& [rel, content] : complete) {
      if (content == "/")
        make_dirs_or_die(fresh.path() + rel);
      else
        write_file(fresh.path() + rel, "earlier");
    }
    TestDisk disk;
    std::atomic<uint64_t> made{0};
    disk.set_call_hook([&] {
      if (made.fetch_add(1) != n) return;
      for (const char* dir : kDirs) {
        ASSERT_EQ(
            ::rename((fresh / dir).c_str(), (fresh / dir + ".aside").c_str()),
            0);
        ASSERT_EQ(::symlink((in_ / dir).c_str(), (fresh / dir).c_str()), 0);
      }
    });
    const Status s = run_into(disk, in_.path(), fresh.path(), workers());
    EXPECT_EQ(snapshot(in_.path()), input);
    ASSERT_GT(made, n);
    for (const char* dir : kDirs) {
      ASSERT_EQ(::unlink((fresh / dir).c_str()), 0);
      ASSERT_EQ(
          ::rename((fresh / dir + ".aside").c_str(), (fresh / dir).c_str()), 0);
    }
    if (s.ok()) {
      ++finished;
      EXPECT_EQ(snapshot(fresh.path()), complete);
    } else {
      ++refused;
      EXPECT_EQ(s.code(), Status::Code::kRefused) << s.ToString();
      EXPECT_NE(s.ToString().find(": is the same directory as " + in_.path()),
                std::string::npos)
          << s.ToString();
    }
  }
  // Both sides of the opening were hit.
  EXPECT_GT(refused, 0);
  EXPECT_GT(finished, 0);
}

INSTANTIATE_TEST_SUITE_P(StagingAndWorkers, RunFaultTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(0u, 3u)));

// A disk that fills up stops a run with workers where it stops the run on
// one thread, though the entries staged ahead held space: at the same
// entry, with the same message, the same lines and the same files.
TEST_F(RunTest, AFullDiskStopsWorkersWhereItStopsOneThread) {
  add_mixed_dataset();
  for (int quota : {1, 4, 7, 11, 100}) {
    SCOPED_TRACE("room for " + std::to_string(quota) + " files");
    std::string first_stdout, first_error;
    std::map<std::string, std::string> first_files;
    ScratchDir fresh;
    for (unsigned workers : {0u, 3u}) {
      std::filesystem::remove_all(fresh / "out");
      QuotaDisk disk(quota, fresh / "out");
      const Status s = run_into(disk, in_.path(), fresh / "out", workers);
      EXPECT_EQ(s.ok(), quota == 100) << s.ToString();
      if (workers == 0) {
        first_stdout = disk.written(1);
        first_error = s.ToString();
        first_files = snapshot(fresh / "out");
        continue;
      }
      EXPECT_EQ(disk.written(1), first_stdout);
      EXPECT_EQ(s.ToString(), first_error);
      EXPECT_EQ(snapshot(fresh / "out"), first_files);
    }
  }
}

// Workers change nothing that can be seen: the same lines, counts, files
// and report, and after a failure at entry k the same message and no file
// of any entry after k. A dry run gives the same lines, counts, message and
// report, and writes nothing else.
TEST_F(RunTest, WorkersGiveTheResultOfOneThread) {
  for (int fail_at : {-1, 0, 5, 11}) {
    ScratchDir input;
    add_mixed_dataset_to(input.path());
    const std::vector<std::string> order = listing_order(input / "Annotations");
    if (fail_at >= 0) {
      // Entry `fail_at` of the listing gets an unusable annotation and an
      // image, so that it fails wherever it sits.
      add_to(input.path(), order[fail_at],
             "<object><bndbox><xmin>x</xmin></bndbox></object>", true);
    }
    SCOPED_TRACE("failing entry " + std::to_string(fail_at));
    std::string first_stdout, first_error, first_report;
    std::map<std::string, std::string> first_files;
    RunCounters first_counts;
    for (unsigned workers : {0u, 1u, 2u, 7u}) {
      ScratchDir fresh;
      TestDisk disk;
      RunCounters counts;
      RunOptions options;
      options.report_path = fresh / "report.jsonl";
      const Status s = run_into(disk, input.path(), fresh / "out", workers,
                                options, &counts);
      EXPECT_EQ(s.ok(), fail_at < 0) << s.ToString();
      EXPECT_EQ(counts.entries, fail_at < 0 ? 12u : uint64_t(fail_at));
      const std::string report = read_file(options.report_path);

      // A dry run tells the same and writes nothing but its report.
      TestDisk dry_disk;
      RunCounters dry_counts;
      options.dry_run = true;
      options.report_path = fresh / "dry.jsonl";
      const Status dry = run_into(dry_disk, input.path(), fresh / "dry",
                                  workers, options, &dry_counts);
      EXPECT_EQ(dry.ToString(), s.ToString());
      EXPECT_EQ(dry_disk.written(1), disk.written(1));
      EXPECT_TRUE(dry_counts == counts);
      EXPECT_EQ(read_file(options.report_path), report);
      EXPECT_FALSE(path_exists(RealDisk(), fresh / "dry"));

      if (workers == 0) {
        first_stdout = disk.written(1);
        first_error = s.ToString();
        first_files = snapshot(fresh / "out");
        first_counts = counts;
        first_report = report;
        continue;
      }
      EXPECT_TRUE(counts == first_counts) << workers;
      EXPECT_EQ(disk.written(1), first_stdout) << workers;
      EXPECT_EQ(s.ToString(), first_error) << workers;
      EXPECT_EQ(snapshot(fresh / "out"), first_files) << workers;
      EXPECT_EQ(report, first_report) << workers;
    }
    if (fail_at >= 0) {
      const std::string error =
          "{\"type\": \"error\", \"index\": " + std::to_string(fail_at + 1) +
          ", ";
      EXPECT_EQ(first_report.compare(
                    first_report.rfind('\n', first_report.size() - 2) + 1,
                    error.size(), error),
                0)
          << first_report;
    }
    if (fail_at >= 0) {
      // Nothing of an entry after the failing one was put in place.
      for (size_t k = fail_at + 1; k < order.size(); ++k) {
        EXPECT_FALSE(first_files.count("/Annotations/" + order[k] + ".xml"));
        EXPECT_FALSE(first_files.count("/JPEGImages/" + order[k] + ".jpg"));
      }
    }
  }
}

// Workers place files ahead only where the output's directories hold names
// exactly as given: where a directory may fold case, two names can be one
// file, and only the finisher links, in listing order.
TEST_F(RunTest, WorkersPlaceAheadOnlyWhereNamesAreExact) {
  add_mixed_dataset();
  for (const unsigned flags : {0u, unsigned{FS_CASEFOLD_FL}}) {
    SCOPED_TRACE(flags == 0 ? "exact" : "case folded");
    ThreadWatchingDisk disk;
    disk.set_file_system(EXT4_SUPER_MAGIC, flags);
    ScratchDir fresh;
    ASSERT_TRUE(run_into(disk, in_.path(), fresh / "out", 4).ok());
    EXPECT_GT(disk.calls_elsewhere.load(), 0);
    if (flags == 0) {
      EXPECT_GT(disk.links_elsewhere.load(), 0);
    } else {
      EXPECT_EQ(disk.links_elsewhere.load(), 0);
    }
  }
}

// A limit on open descriptors that leaves no room for a worker beside the
// entries it stages runs the whole job on the calling thread.
TEST_F(RunTest, ALowDescriptorLimitLeavesTheRunOnOneThread) {
  add_mixed_dataset();
  for (const rlim_t limit : {rlim_t{1024}, rlim_t{19}}) {
    SCOPED_TRACE(limit);
    ThreadWatchingDisk disk;
    disk.set_file_limit(limit);
    disk.set_open_descriptors(10);
    ScratchDir fresh;
    ASSERT_TRUE(run_into(disk, in_.path(), fresh / "out", 4).ok());
    if (limit == 1024) {
      EXPECT_GT(disk.calls_elsewhere.load(), 0);
    } else {
      EXPECT_EQ(disk.calls_elsewhere.load(), 0);
    }
  }
}

// Workers put the files of later entries in place ahead of their turn where
// the names are free, so a failure at entry k has to take those back, and
// the names an earlier run left have to wait for their turn. Still the
// same lines, counts, files and message as on one thread, no file of any
// entry after k, and the files an earlier run left for those entries as
// they were; each way of failing below strikes one entry, whichever thread
// meets it.
TEST_F(RunTest,
       WorkersGiveTheResultOfOneThreadOverEarlierOutputAndFailedCalls) {
  enum class Fault {
    kNone,
    kUnusableAnnotation,
    kUnreadableImage,
    kAnnotationLinkFails,
    kImageLinkFails
  };
  struct Case {
    Fault fault;
    int at;  // the failing entry's position in the listing
    // An earlier run left files for every third entry, and a directory
    // stands at the image name of e0, which then receives the copy.
    bool earlier_output;
  };
  const Case cases[] = {
      {Fault::kNone, -1, true},
      {Fault::kUnusableAnnotation, 4, true},
      {Fault::kUnreadableImage, 2, false},
      {Fault::kAnnotationLinkFails, 1, false},
      {Fault::kAnnotationLinkFails, 7, true},
      {Fault::kImageLinkFails, 3, false},
      {Fault::kImageLinkFails, 6, true},
  };
  for (const Case& c : cases) {
    ScratchDir input;
    add_mixed_dataset_to(input.path());
    const std::vector<std::string> order = listing_order(input / "Annotations");
    const std::string failing = c.at >= 0 ? order[c.at] : "";
    if (c.fault == Fault::kUnusableAnnotation) {
      add_to(input.path(), failing,
             "<object><bndbox><xmin>x</xmin></bndbox></object>", true);
    } else if (c.fault != Fault::kNone) {
      // A kept entry, so that it has files to place.
      add_to(input.path(), failing, box(1, 1, 20, 20), true);
    }
    auto set_up = [&](TestDisk* disk, const std::string& out) {
      switch (c.fault) {
        case Fault::kUnreadableImage:
          disk->fail_calls_on("open", input / "JPEGImages/" + failing + ".jpg",
                              EIO);
          break;
        case Fault::kAnnotationLinkFails:
          disk->fail_calls_on("linkat", failing + ".xml", EACCES);
          break;
        case Fault::kImageLinkFails:
          disk->fail_calls_on("linkat", failing + ".jpg", EACCES);
          break;
        default:
          break;
      }
      if (!c.earlier_output) return;
      make_dirs_or_die(out + "/Annotations");
      make_dirs_or_die(out + "/JPEGImages/e0.jpg");
      for (size_t k = 0; k < order.size(); k += 3) {
        write_file(out + "/Annotations/" + order[k] + ".xml", "old xml");
        if (order[k] != "e0") {
          write_file(out + "/JPEGImages/" + order[k] + ".jpg", "old jpg");
        }
      }
    };
    SCOPED_TRACE("fault " + std::to_string(static_cast<int>(c.fault)) +
                 " at entry " + std::to_string(c.at) +
                 (c.earlier_output ? ", over an earlier output" : ""));
    std::string first_stdout, first_error;
    std::map<std::string, std::string> first_files;
    RunCounters first_counts;
    for (unsigned workers : {0u, 1u, 2u, 7u}) {
      ScratchDir fresh;
      TestDisk disk;
      set_up(&disk, fresh / "out");
      RunCounters counts;
      const Status s = run_into(disk, input.path(), fresh / "out", workers,
                                RunOptions(), &counts);
      EXPECT_EQ(s.ok(), c.at < 0) << s.ToString();
      // The message without the output root, which differs from run to run.
      std::string error = s.ToString();
      if (error.compare(0, (fresh / "out").size(), fresh / "out") == 0) {
        error.replace(0, (fresh / "out").size(), "OUT");
      }
      if (workers == 0) {
        first_stdout = disk.written(1);
        first_error = error;
        first_files = snapshot(fresh / "out");
        first_counts = counts;
        continue;
      }
      EXPECT_TRUE(counts == first_counts) << workers;
      EXPECT_EQ(disk.written(1), first_stdout) << workers;
      EXPECT_EQ(error, first_error) << workers;
      EXPECT_EQ(snapshot(fresh / "out"), first_files) << workers;
    }
    if (c.at < 0) {
      if (c.earlier_output) {
        EXPECT_EQ(first_files.at("/JPEGImages/e0.jpg/e0.jpg"), "img e0");
      }
      continue;
    }
    EXPECT_EQ(first_counts.entries, uint64_t(c.at));
    // Of the entries after the failing one, only what an earlier run left.
    for (size_t k = c.at + 1; k < order.size(); ++k) {
      const bool old = c.earlier_output && k % 3 == 0;
      const std::string xml = "/Annotations/" + order[k] + ".xml";
      const std::string jpg = "/JPEGImages/" + order[k] + ".jpg";
      EXPECT_EQ(first_files.count(xml), old ? 1u : 0u) << xml;
      if (old) {
        EXPECT_EQ(first_files.at(xml), "old xml");
      }
      if (c.earlier_output && order[k] == "e0") {
        EXPECT_EQ(first_files.at(jpg), "/");
        EXPECT_EQ(first_files.count(jpg + "/e0.jpg"), 0u);
        continue;
      }
      EXPECT_EQ(first_files.count(jpg), old ? 1u : 0u) << jpg;
      if (old) {
        EXPECT_EQ(first_files.at(jpg), "old jpg");
      }
    }
  }
}

// Runs with --keep-going, the error lines going to descriptor 2.
Status run_keeping_going(Disk& disk, const std::string& in,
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

// With --keep-going, a failed call skips an entry only when it was the
// reading of that entry's annotation; a failure anywhere else (the
// listing, the output directories, writing, copying, the image) still ends
// the run.
TEST_P(RunFaultTest, KeepGoingSkipsOnlyForTheAnnotationsOwnFailures) {
  add_mixed_dataset();
  TestDisk counting;
  RunOutcome none;
  ASSERT_TRUE(
      run_keeping_going(counting, in_.path(), out_.path(), workers(), &none)
          .ok());
  ASSERT_TRUE(none.unusable.empty());
  const uint64_t calls = counting.calls();
  const std::string annotations = in_.path() + "/Annotations/";
  size_t skips = 0, ends = 0;
  const uint64_t swept = for_every_call([&](uint64_t n) {
    SCOPED_TRACE("call " + std::to_string(n));
    ScratchDir fresh;
    TestDisk disk;
    disk.fail_call(n, EIO);
    RunOutcome outcome;
    const Status s =
        run_keeping_going(disk, in_.path(), fresh / "out", workers(), &outcome);
    if (disk.failed_call().empty()) return false;
    if (!s.ok()) {
      ++ends;
      EXPECT_EQ(s.error_number(), EIO) << s.ToString();
      EXPECT_EQ(disk.written(2), "");
      return true;
    }
    skips += outcome.unusable.size();
    EXPECT_LE(outcome.unusable.size(), 1u);
    if (outcome.unusable.size() > 1) return true;
    for (const UnusableEntry& u : outcome.unusable) {
      EXPECT_EQ(u.error.path(), annotations + u.stem + ".xml")
          << disk.failed_call();
      EXPECT_EQ(u.error.error_number(), EIO);
      EXPECT_EQ(without_notes(disk.written(2)),
                "annosift: " + u.error.ToString() + "\n");
    }
    return true;
  });
  EXPECT_GE(swept, calls);
  EXPECT_GT(skips, 0u);
  EXPECT_GT(ends, 0u);
}

// --image-sets: the lists follow the stems the run copied, whatever the
// workers; a dry run reads them but writes none.
TEST_F(RunTest, ImageSetsKeepTheStemsCopied) {
  add_mixed_dataset();
  make_dirs_or_die(in_ / "ImageSets/Main");
  std::string list, kept;
  for (int k = 11; k >= 0; --k) {
    const std::string line = "e" + std::to_string(k) + " 1\n";
    list += line;
    if (k % 4 == 0 || k % 4 == 3) kept += line;
  }
  write_file(in_ / "ImageSets/Main/train.txt", list);
  for (unsigned workers : {0u, 3u}) {
    for (bool dry_run : {false, true}) {
      SCOPED_TRACE(std::to_string(workers) + (dry_run ? ", dry run" : ""));
      ScratchDir fresh;
      TestDisk disk;
      FdLineSink sink(disk, 1);
      Reporter reporter(sink, false);
      RunOptions options;
      options.image_sets = true;
      options.dry_run = dry_run;
      RunOutcome outcome;
      ASSERT_TRUE(run_job(disk, in_.path(), fresh / "out", &reporter, workers,
                          options, nullptr, &outcome)
                      .ok());
      ASSERT_EQ(outcome.image_sets.size(), 1u);
      EXPECT_EQ(outcome.image_sets[0].path, "ImageSets/Main/train.txt");
      EXPECT_EQ(outcome.image_sets[0].lines, 12u);
      EXPECT_EQ(outcome.image_sets[0].kept, 6u);
      const std::string written = fresh / "out/ImageSets/Main/train.txt";
      if (dry_run) {
        EXPECT_FALSE(path_exists(RealDisk(), fresh / "out/ImageSets"));
      } else {
        EXPECT_EQ(read_file(written), kept);
      }
    }
  }
}

// A follower that notes each read entry's object count and refuses the
// sample of stem "r", and lists what it was told in order.
class ListingFollower : public Follower {
 public:
  struct Count : Notes {
    size_t objects = 0;
  };
  std::unique_ptr<Notes> new_notes() const override {
    return std::make_unique<Count>();
  }
  Status note(const EntryView&, const Sample& cleaned,
              Notes* notes) const override {
    if (cleaned.stem == "r") return Status::BadContent(cleaned.path, "refused");
    static_cast<Count*>(notes)->objects = cleaned.objects.size();
    return Status();
  }
  Status follow(const EntryView& entry, const Notes* notes) override {
    told += std::string(entry.stem) + "=" +
            (notes == nullptr
                 ? std::string("-")
                 : std::to_string(static_cast<const Count*>(notes)->objects)) +
            " ";
    return Status();
  }
  Status finish() override {
    told += "end";
    return Status();
  }
  std::string told;
};

// Followers see every entry in listing order, with what they noted of it
// on whichever thread prepared it; a refusal of theirs is the annotation's
// fault, and they are finished only when the run goes through.
TEST_F(RunTest, FollowersSeeEveryEntryInListingOrder) {
  add_mixed_dataset();
  add_to(in_.path(), "r", box(0, 0, 10, 10), true);
  std::string expected;
  for (const std::string& stem : listing_order(in_ / "Annotations")) {
    const int k = stem == "r" ? -1 : std::stoi(stem.substr(1));
    expected += stem + "=" +
                (k < 0 || k % 4 == 2 ? std::string("-")
                                     : std::to_string(k % 4 == 1 ? 0 : 1)) +
                " ";
  }
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(workers);
    ListingFollower follower;
    RunOptions options;
    options.followers = {&follower};
    options.keep_going = true;
    ScratchDir fresh;
    TestDisk disk;
    EXPECT_TRUE(
        run_into(disk, in_.path(), fresh / "out", workers, options).ok());
    EXPECT_EQ(follower.told, expected + "end");
    EXPECT_FALSE(path_exists(RealDisk(), fresh / "out/Annotations/r.xml"));

    ListingFollower failing;
    options.followers = {&failing};
    options.keep_going = false;
    ScratchDir again;
    const Status s =
        run_into(disk, in_.path(), again / "out", workers, options);
    EXPECT_EQ(s.ToString(), in_ / "Annotations/r.xml: refused");
    EXPECT_EQ(failing.told.find("end"), std::string::npos);
  }
}

// On a file system that cannot make unnamed files, every staged file
// holds a named temporary, and the process keeps
// a bounded registry of them: the window of staged entries is sized to it,
// so that any number of workers runs.
TEST_F(RunTest, AnyNumberOfWorkersRunsWithoutUnnamedFiles) {
  constexpr int kEntries = 6000;
  for (int k = 0; k < kEntries; ++k) {
    add_to(in_.path(), "s" + std::to_string(k), box(0, 0, 10, 10), true);
  }
  for (unsigned workers : {200u, 1024u}) {
    SCOPED_TRACE(workers);
    ScratchDir fresh;
    NoUnnamedFilesDisk disk;
    RunCounters counts;
    const Status s = run_into(disk, in_.path(), fresh / "out", workers,
                              RunOptions(), &counts);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(counts.copied, uint64_t{kEntries});
    // Every entry's two files, and nothing else (no temporary left).
    EXPECT_EQ(snapshot(fresh / "out").size(), size_t{2 * kEntries + 2});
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

// A dataset of real images (the image unit's own), each entry's box within
// the image. With `comment`, each image holds a comment segment of that
// many bytes after its start, which makes it larger than the few KiB the
// header check reads.
void add_checked_dataset_to(const std::string& root, int entries,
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

// Under --check-images, a call that fails while an image is read is no
// fault of the image: whatever call fails, the run either goes through or
// ends with that call's error, cleanly, and --keep-going never skips an
// entry for it (the entries' annotations are read after their images, so
// their own failures are still skipped).
TEST_P(RunFaultTest, ImageCheckTellsAFailedReadFromABadImage) {
  add_checked_dataset_to(in_.path(), 4);
  for (const ImageCheck check : {ImageCheck::kHeader, ImageCheck::kDecode}) {
    SCOPED_TRACE(check == ImageCheck::kHeader ? "header" : "decode");
    // Into a root of its own, as every run below does, so that it makes
    // the calls they make.
    ScratchDir uncut;
    TestDisk counting;
    RunOutcome none;
    ASSERT_TRUE(run_keeping_going(counting, in_.path(), uncut / "out",
                                  workers(), &none, check)
                    .ok());
    ASSERT_TRUE(none.unusable.empty());
    const auto complete = snapshot(uncut / "out");
    const uint64_t calls = counting.calls();
    size_t ends = 0;
    const uint64_t swept = for_every_call([&](uint64_t n) {
      SCOPED_TRACE("call " + std::to_string(n));
      ScratchDir fresh;
      TestDisk disk;
      disk.fail_call(n, EIO);
      RunOutcome outcome;
      const Status s = run_keeping_going(disk, in_.path(), fresh / "out",
                                         workers(), &outcome, check);
      if (disk.failed_call().empty()) return false;
      expect_only_whole_files(snapshot(fresh / "out"), complete);
      if (!s.ok()) {
        ++ends;
        EXPECT_EQ(s.error_number(), EIO) << s.ToString();
        EXPECT_NE(s.code(), Status::Code::kBadContent) << s.ToString();
        return true;
      }
      for (const UnusableEntry& u : outcome.unusable) {
        EXPECT_EQ(u.error.path().find("/JPEGImages/"), std::string::npos)
            << disk.failed_call() << ": " << u.error.ToString();
      }
      return true;
    });
    EXPECT_GE(swept, calls);
    EXPECT_GT(ends, 0u);
  }
}

// At the decode level each image is opened once and read whole once
// (after the few bytes of its header check), the copy written from what
// was read; at the header level it is opened once too,
// the copy made from the same descriptor.
TEST_F(RunTest, ImageCheckOpensAndReadsEachImageOnce) {
  add_checked_dataset_to(in_.path(), 3, 60000);
  const uint64_t size = std::filesystem::file_size(in_ / "JPEGImages/c0.jpg");
  for (const ImageCheck check : {ImageCheck::kHeader, ImageCheck::kDecode}) {
    SCOPED_TRACE(check == ImageCheck::kHeader ? "header" : "decode");
    for (const unsigned workers : {0u, 2u}) {
      ScratchDir fresh;
      ImageReadCountingDisk disk;
      RunOptions options;
      options.check_images = check;
      RunCounters counts;
      ASSERT_TRUE(
          run_into(disk, in_.path(), fresh / "out", workers, options, &counts)
              .ok());
      EXPECT_EQ(counts.images_checked, 3u);
      EXPECT_EQ(counts.size_mismatches, 0u);
      ASSERT_EQ(disk.opens().size(), 3u);
      for (const auto& [image, opens] : disk.opens()) {
        EXPECT_EQ(opens, 1) << image;
        // The copy may be made by copy_file_range(), which reads nothing
        // through Read(); the header check reads a few KiB, and the decode
        // level then the file once, whole.
        if (check == ImageCheck::kHeader) {
          EXPECT_LT(disk.bytes()[image], size / 2) << image;
        } else {
          EXPECT_GE(disk.bytes()[image], size) << image;
          EXPECT_LT(disk.bytes()[image], size + size / 2) << image;
        }
      }
      for (int k = 0; k < 3; ++k) {
        const std::string name = "/JPEGImages/c" + std::to_string(k) + ".jpg";
        EXPECT_EQ(read_file(fresh / "out" + name), read_file(in_ / name));
      }
    }
  }
}

// Where the trees lie decides whether workers may run: any way in which the
// output reaches into the input, or back, and any doubt, means overlap.
TEST(TreesMayOverlapTest, OverlapThroughNestingLinksOrDoubt) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
    bool overlap;
  };
  const Case cases[] = {
      {"apart", "in", "out", false},
      {"same root", "in", "in", true},
      {"output inside the input", "in", "in/JPEGImages/out", true},
      {"input inside the output", "out/in", "out", true},
      {"output through a link into the input", "in", "to-in/sub", true},
      {"output directory linked into the input", "in", "linked-out", true},
      {"output missing", "in", "none", true},
  };
  ScratchDir dir;
  for (const char* root :
       {"in", "out", "in/JPEGImages/out", "out/in", "in/sub", "linked-out"}) {
    make_dirs_or_die(dir / root + "/Annotations");
    make_dirs_or_die(dir / root + "/JPEGImages");
  }
  ASSERT_EQ(::symlink((dir / "in").c_str(), (dir / "to-in").c_str()), 0);
  ASSERT_EQ(::rmdir((dir / "linked-out/JPEGImages").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "in/JPEGImages").c_str(),
                      (dir / "linked-out/JPEGImages").c_str()),
            0);
  for (const Case& c : cases) {
    EXPECT_EQ(trees_may_overlap(RealDisk(), dir / c.in, dir / c.out), c.overlap)
        << c.name;
  }

  // Apart, but one of the paths cannot be resolved.
  TestDisk counting;
  ASSERT_FALSE(trees_may_overlap(counting, dir / "in", dir / "out"));
  const uint64_t swept = for_every_call([&](uint64_t n) {
    TestDisk disk;
    disk.fail_call(n, EACCES);
    const bool overlap = trees_may_overlap(disk, dir / "in", dir / "out");
    if (disk.failed_call().empty()) return false;
    EXPECT_TRUE(overlap) << disk.failed_call();
    return true;
  });
  EXPECT_EQ(swept, counting.calls());
}

}  // namespace
}  // namespace annosift
