#include "run/run_test_support.h"

namespace annosift {
namespace {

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
