#include "run/run_test_support.h"

namespace annosift {
namespace {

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

INSTANTIATE_TEST_SUITE_P(StagingAndWorkers, RunFaultTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(0u, 3u)));

}  // namespace
}  // namespace annosift
