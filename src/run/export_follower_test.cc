#include "run/export_follower.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "output/staged_file.h"
#include "output/temporary_registry.h"
#include "report/fd_line_sink.h"
#include "run/run.h"
#include "testing/call_sweep.h"
#include "testing/scratch_dir.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

std::string object(const std::string& label, const std::string& bounds) {
  std::string xmin, ymin, xmax, ymax;
  std::istringstream in(bounds);
  in >> xmin >> ymin >> xmax >> ymax;
  return "<object><name>" + label + "</name><bndbox><xmin>" + xmin +
         "</xmin><ymin>" + ymin + "</ymin><xmax>" + xmax + "</xmax><ymax>" +
         ymax + "</ymax></bndbox></object>";
}

void add_entry(const std::string& root, const std::string& stem,
               const std::string& size, const std::string& objects,
               bool image) {
  write_file(root + "/Annotations/" + stem + ".xml",
             "<annotation>" + size + objects + "</annotation>\n");
  if (image) write_file(root + "/JPEGImages/" + stem + ".jpg", "img " + stem);
}

// "c00", "c01", ...: names that sort as their numbers do.
std::string class_name(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "c%02d", k);
  return name;
}

const char kSize[] = "<size><width>640</width><height>480</height></size>";

// Entries of every outcome, boxes removed for both reasons, several labels.
void add_dataset(const std::string& root) {
  make_dirs_or_die(root + "/Annotations");
  make_dirs_or_die(root + "/JPEGImages");
  for (int k = 0; k < 8; ++k) {
    const std::string stem = "e" + std::to_string(k);
    switch (k % 4) {
      case 0:
        add_entry(root, stem, kSize,
                  object("dog", "11 21 30 25") + object("cat", "50 10 10 60"),
                  true);
        break;
      case 1:
        add_entry(root, stem, kSize,
                  object("cat", "1 1 640 480") + object("bird", "0 0 600 5") +
                      object("ant", "3.5 4 20 40"),
                  true);
        break;
      case 2:
        add_entry(root, stem, kSize, object("dog", "1 1 9 9"), false);
        break;
      case 3:
        add_entry(root, stem, kSize, object("dog", "50 10 10 60"), true);
        break;
    }
  }
}

bool is_export(const std::string& name) {
  for (const char* part :
       {"/annotations.json", "/classes.txt", "/data.yaml", "/labels", "/images",
        "/train.txt", "/val.txt", "/test.txt", "/yolo.data"}) {
    if (name.rfind(part, 0) == 0) return true;
  }
  return false;
}

// The export files of `files`, a snapshot of output root `root`, with the
// root's own path in data.yaml made "ROOT".
std::map<std::string, std::string> export_of(
    const std::map<std::string, std::string>& files, const std::string& root) {
  std::error_code error;  // none to make: the root may not exist
  const std::string real = std::filesystem::canonical(root, error).string();
  std::map<std::string, std::string> out;
  for (const auto& [name, content] : files) {
    if (!is_export(name)) continue;
    std::string text = content;
    // The files that name the root they are in.
    if (name == "/data.yaml" || name == "/train.txt" || name == "/yolo.data") {
      for (size_t at = text.find(real); at != std::string::npos;
           at = text.find(real, at)) {
        text.replace(at, real.size(), "ROOT");
      }
    }
    out[name] = text;
  }
  return out;
}

void expect_no_temporaries(const std::map<std::string, std::string>& files) {
  for (const auto& [name, content] : files) {
    EXPECT_EQ(name.find("/.annosift-"), std::string::npos) << name;
  }
}

// `got`, the export of output `files` of a run that went through, is whole:
// a label file and an image record for every annotation in the output,
// and each label file that of `complete` where the classes are the same.
void expect_export_of_kept(const std::map<std::string, std::string>& files,
                           const std::map<std::string, std::string>& got,
                           const std::map<std::string, std::string>& complete) {
  std::set<std::string> kept, labelled;
  for (const auto& [name, content] : files) {
    if (name.rfind("/Annotations/", 0) == 0) {
      kept.insert(name.substr(13, name.size() - 13 - 4));
    }
  }
  for (const auto& [name, content] : got) {
    if (name.rfind("/labels/", 0) != 0) continue;
    const std::string stem = name.substr(8, name.size() - 8 - 4);
    labelled.insert(stem);
    if (got.at("/classes.txt") == complete.at("/classes.txt")) {
      EXPECT_EQ(content, complete.at(name)) << name;
    }
    EXPECT_NE(got.at("/annotations.json").find("\"" + stem + ".jpg\""),
              std::string::npos)
        << stem;
  }
  EXPECT_EQ(labelled, kept);
  ASSERT_TRUE(got.count("/data.yaml"));
}

class ExportFollowerTest : public ::testing::Test {
 protected:
  void SetUp() override { add_dataset(in_.path()); }

  static RunOptions export_options() {
    RunOptions options;
    options.exports.coco = options.exports.yolo = true;
    return options;
  }
  Status run_into(Disk& disk, const std::string& out, unsigned workers,
                  const RunOptions& options = export_options()) {
    return run_from(disk, in_.path(), out, workers, options);
  }
  // Runs on the dataset at `in`, in place of the fixture's.
  static Status run_from(Disk& disk, const std::string& in,
                         const std::string& out, unsigned workers,
                         const RunOptions& options) {
    FdLineSink sink(disk, 1);
    Reporter reporter(sink, false);
    Status s = run_job(disk, in, out, &reporter, workers, options);
    if (s.ok())
      s = reporter.Flush();
    else
      reporter.Flush();
    return s;
  }

  ScratchDir in_;
  ScratchDir out_;
};

// What the export holds of this dataset: the kept objects only (the
// removed boxes, the dropped entries and the one without an image have
// none), classes in byte order.
TEST_F(ExportFollowerTest, ExportsTheKeptObjectsOnly) {
  TestDisk disk;
  ASSERT_TRUE(run_into(disk, out_ / "out", 0).ok());
  const auto files = export_of(snapshot(out_ / "out"), out_ / "out");
  EXPECT_EQ(files.at("/classes.txt"), "ant\ncat\ndog\n");
  EXPECT_EQ(files.at("/labels/e0.txt"),
            "2 0.031250 0.046875 0.031250 0.010417\n");
  EXPECT_EQ(files.at("/labels/e1.txt"),
            "1 0.500000 0.500000 1.000000 1.000000\n"
            "0 0.017578 0.044792 0.027344 0.077083\n");
  EXPECT_EQ(files.count("/labels/e2.txt"), 0u);  // no image
  EXPECT_EQ(files.count("/labels/e3.txt"), 0u);  // dropped
  EXPECT_EQ(files.at("/labels"), "/");
  const std::string& coco = files.at("/annotations.json");
  EXPECT_NE(coco.find("\"bbox\": [10, 20, 20, 5], \"area\": 100"),
            std::string::npos)
      << coco;
  EXPECT_EQ(coco.find("e3.jpg"), std::string::npos) << coco;
  EXPECT_EQ(coco.find("e2.jpg"), std::string::npos) << coco;
  EXPECT_NE(coco.find("{\"id\": 3, \"name\": \"dog\"}"), std::string::npos);
  EXPECT_EQ(files.at("/data.yaml"),
            "path: \"ROOT\"\ntrain: \"train.txt\"\nval: \"train.txt\"\n"
            "nc: 3\nnames: [\"ant\", \"cat\", \"dog\"]\n");
}

// Workers note the entries on several threads, ahead of their turn; the
// export is still that of the run on one thread, byte for byte, and an
// earlier export in the output is replaced whole.
TEST_F(ExportFollowerTest, IsTheSameOnAnyNumberOfThreads) {
  TestDisk disk;
  ASSERT_TRUE(run_into(disk, out_ / "one", 0).ok());
  const auto one = export_of(snapshot(out_ / "one"), out_ / "one");
  for (unsigned workers : {2u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const std::string out = out_ / ("w" + std::to_string(workers));
    ASSERT_TRUE(run_into(disk, out, workers).ok());
    EXPECT_EQ(export_of(snapshot(out), out), one);
    ASSERT_TRUE(run_into(disk, out, workers).ok());
    EXPECT_EQ(export_of(snapshot(out), out), one);
  }
}

// New labels keep coming, each sorting before those met so far: the class
// indices of the files made early move, so each file is that of the final
// class order whatever the listing order, also where it was made early.
TEST_F(ExportFollowerTest, LabelFilesHoldTheFinalIndicesWhenLabelsComeLate) {
  ScratchDir in;
  make_dirs_or_die(in / "Annotations");
  make_dirs_or_die(in / "JPEGImages");
  for (int k = 0; k < 30; ++k) {
    const std::string label = class_name(29 - k);
    add_entry(in.path(), "e" + std::to_string(k), kSize,
              object(label, "1 1 640 480") + object("z", "1 1 320 240"), true);
  }
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TestDisk disk;
    const std::string out = out_ / ("w" + std::to_string(workers));
    ASSERT_TRUE(run_from(disk, in.path(), out, workers, export_options()).ok());
    std::string classes;
    for (int k = 0; k < 30; ++k) {
      classes += class_name(k) + "\n";
    }
    EXPECT_EQ(read_file(out + "/classes.txt"), classes + "z\n");
    for (int k = 0; k < 30; ++k) {
      EXPECT_EQ(read_file(out + "/labels/e" + std::to_string(k) + ".txt"),
                std::to_string(29 - k) +
                    " 0.500000 0.500000 1.000000 1.000000\n"
                    "30 0.250000 0.250000 0.500000 0.500000\n")
          << k;
    }
  }
}

// With --keep-empty, entries kept without objects come between the others
// as labels keep coming late: each has an empty label file, a COCO image
// that no annotation names and its line in train.txt, and the files of the
// others hold the final indices all the same.
TEST_F(ExportFollowerTest, EntriesKeptWithoutObjectsAreBackgroundImages) {
  ScratchDir in;
  make_dirs_or_die(in / "Annotations");
  make_dirs_or_die(in / "JPEGImages");
  for (int k = 0; k < 30; ++k) {
    const std::string label = class_name(29 - k);
    // Every third entry loses its one box, which has no width.
    add_entry(
        in.path(), "e" + std::to_string(k), kSize,
        k % 3 == 1 ? object(label, "9 1 9 480") : object(label, "1 1 640 480"),
        true);
  }
  RunOptions options = export_options();
  options.keep_empty = true;
  options.sort = true;
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TestDisk disk;
    const std::string out = out_ / ("w" + std::to_string(workers));
    ASSERT_TRUE(run_from(disk, in.path(), out, workers, options).ok());
    std::string classes;
    for (int k = 29; k >= 0; --k) {
      if (k % 3 == 1) continue;
      classes += class_name(29 - k) + "\n";
    }
    EXPECT_EQ(read_file(out + "/classes.txt"), classes);
    std::vector<std::string> stems;
    for (int k = 0; k < 30; ++k) {
      const std::string stem = "e" + std::to_string(k);
      stems.push_back(stem);
      // The classes run c00 (k = 29) upwards, the emptied ones left out.
      int index = 0;
      for (int later = 29; later > k; --later) index += later % 3 != 1;
      EXPECT_EQ(read_file(out + "/labels/" + stem + ".txt"),
                k % 3 == 1 ? std::string()
                           : std::to_string(index) +
                                 " 0.500000 0.500000 1.000000 1.000000\n")
          << k;
    }
    // --sort takes the stems in byte order: e0, e1, e10, ...
    std::sort(stems.begin(), stems.end());
    std::string train;
    const std::string root = std::filesystem::canonical(out).string();
    for (const std::string& stem : stems) {
      train += root + "/images/" + stem + ".jpg\n";
    }
    EXPECT_EQ(read_file(out + "/train.txt"), train);
    const std::string coco = read_file(out + "/annotations.json");
    size_t images = 0, annotations = 0;
    for (size_t at = coco.find("\"file_name\""); at != std::string::npos;
         at = coco.find("\"file_name\"", at + 1)) {
      ++images;
    }
    for (size_t at = coco.find("\"image_id\""); at != std::string::npos;
         at = coco.find("\"image_id\"", at + 1)) {
      ++annotations;
    }
    EXPECT_EQ(images, 30u);
    EXPECT_EQ(annotations, 20u);
    EXPECT_NE(coco.find("\"file_name\": \"e1.jpg\", \"width\": 640, "
                        "\"height\": 480}"),
              std::string::npos);
  }
}

// Only the formats asked for are written, and a dry run writes none.
TEST_F(ExportFollowerTest, WritesTheFormatsAskedForAndNoneInADryRun) {
  TestDisk disk;
  RunOptions options;
  options.exports.coco = true;
  ASSERT_TRUE(run_into(disk, out_ / "coco", 0, options).ok());
  const auto coco = export_of(snapshot(out_ / "coco"), out_ / "coco");
  EXPECT_EQ(coco.size(), 1u);
  EXPECT_EQ(coco.count("/annotations.json"), 1u);
  options.exports = {false, true};
  ASSERT_TRUE(run_into(disk, out_ / "yolo", 0, options).ok());
  const auto yolo = export_of(snapshot(out_ / "yolo"), out_ / "yolo");
  EXPECT_EQ(yolo.count("/annotations.json"), 0u);
  EXPECT_EQ(yolo.count("/classes.txt"), 1u);
  EXPECT_EQ(yolo.count("/labels/e1.txt"), 1u);
  options = export_options();
  options.dry_run = true;
  ASSERT_TRUE(run_into(disk, out_ / "dry", 0, options).ok());
  EXPECT_FALSE(std::filesystem::exists(out_ / "dry"));
}

// A kept entry without a size fails in a dry run as in the real run, as
// its annotation's fault; an entry that keeps nothing needs no size.
TEST_F(ExportFollowerTest, AnEntryWithoutSizeFailsAlsoInADryRun) {
  add_entry(in_.path(), "nosize_dropped", "", object("dog", "50 10 10 60"),
            true);
  for (bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "dry run" : "real run");
    TestDisk disk;
    RunOptions options = export_options();
    options.dry_run = dry;
    ASSERT_TRUE(run_into(disk, out_ / "ok", 0, options).ok());
  }
  add_entry(in_.path(), "nosize", "<size><width>0</width></size>",
            object("dog", "1 1 9 9"), true);
  for (bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "dry run" : "real run");
    TestDisk disk;
    RunOptions options = export_options();
    options.dry_run = dry;
    const std::string out = out_ / (dry ? "dry" : "real");
    const Status s = run_into(disk, out, 2, options);
    EXPECT_EQ(s.code(), Status::Code::kBadContent) << s.ToString();
    EXPECT_NE(s.ToString().find("nosize.xml: no usable size for the export"),
              std::string::npos)
        << s.ToString();
    EXPECT_TRUE(export_of(snapshot(out), out).empty());
  }
}

// Makes each call of a whole run with both exports fail in turn, in both
// ways of staging files, into a fresh output root and over an earlier
// export. Whatever fails, no temporary is left; a run that fails leaves no
// export into a fresh root, and over an earlier one the earlier one as it
// was; a run that goes through leaves its whole export and nothing of the
// earlier one.
class ExportFaultTest
    : public ExportFollowerTest,
      public ::testing::WithParamInterface<std::tuple<bool, unsigned>> {
 protected:
  void SetUp() override {
    ExportFollowerTest::SetUp();
    StagedFile::force_named_temporaries_for_testing(std::get<0>(GetParam()));
  }
  void TearDown() override {
    StagedFile::force_named_temporaries_for_testing(false);
  }
  unsigned workers() const { return std::get<1>(GetParam()); }
};

TEST_P(ExportFaultTest, AnyFailedCallLeavesOneExportWhole) {
  TestDisk counting;
  ASSERT_TRUE(run_into(counting, out_ / "out", workers()).ok());
  const auto complete = export_of(snapshot(out_ / "out"), out_ / "out");
  // An earlier export of other content, with a label file of a stem this
  // run does not keep.
  std::map<std::string, std::string> earlier;
  for (const auto& [name, content] : complete) {
    earlier[name] = content == "/" ? content : "earlier " + name;
  }
  earlier["/labels/dropped.txt"] = "5 0.5 0.5 0.1 0.1\n";

  const auto prepare = [&](const std::string& out, bool over_earlier) {
    if (!over_earlier) return;
    make_dirs_or_die(out + "/labels");
    for (const auto& [name, content] : earlier) {
      if (content != "/") write_file(out + name, content);
    }
  };
  for (bool over_earlier : {false, true}) {
    // Over an earlier export a run makes more calls.
    uint64_t calls = 0;
    {
      ScratchDir fresh;
      prepare(fresh / "out", over_earlier);
      TestDisk disk;
      ASSERT_TRUE(run_into(disk, fresh / "out", workers()).ok());
      calls = disk.calls();
    }
    for (int err : {EIO, ENOSPC, EEXIST}) {
      int failed_runs = 0;
      bool failed_at_stdout = false;
      const uint64_t swept = for_every_call([&](uint64_t n) {
        SCOPED_TRACE(
            std::string(over_earlier ? "over an earlier export, " : "") +
            "errno " + std::to_string(err) + ", call " + std::to_string(n));
        ScratchDir fresh;
        const std::string out = fresh / "out";
        prepare(out, over_earlier);
        TestDisk disk;
        disk.fail_call(n, err);
        const Status s = run_into(disk, out, workers());
        const std::string failed = disk.failed_call();
        if (failed.empty()) return false;
        auto files = snapshot(out);
        if (s.ok() && (failed.rfind("unlinkat(.annosift-export-", 0) == 0 ||
                       failed.rfind("openat(.annosift-export-", 0) == 0 ||
                       failed.rfind("listdir(", 0) == 0)) {
          // Removing the staging directory after success failed: what it
          // holds is left (the run says so in a note), nothing else.
          std::erase_if(files, [](const auto& file) {
            return file.first.rfind("/.annosift-export-", 0) == 0;
          });
        }
        expect_no_temporaries(files);
        const auto got = export_of(files, out);
        if (s.ok()) {
          // A failed existence query may make an image count as missing:
          // the export is then that of the entries the run kept, and of
          // them alone.
          expect_export_of_kept(files, got, complete);
          for (const auto& [name, content] : got) {
            const auto was = earlier.find(name);
            EXPECT_TRUE(content == "/" || was == earlier.end() ||
                        was->second != content)
                << name;
          }
          return true;
        }
        ++failed_runs;
        failed_at_stdout |= disk.failed_call() == "write(<stdout>)";
        EXPECT_EQ(s.error_number(), err) << s.ToString();
        // Also when the summary line is what failed, after the export was
        // handed over.
        if (over_earlier) {
          EXPECT_EQ(got, earlier) << disk.failed_call();
        } else {
          EXPECT_TRUE(got.empty()) << disk.failed_call();
        }
        return true;
      });
      EXPECT_GE(swept, calls);
      EXPECT_GT(failed_runs, 0);
      EXPECT_TRUE(failed_at_stdout);
    }
  }
}

// A signal at every call of a whole run with both exports, into a fresh
// output root and over an earlier export. SIGTERM asks the run to stop
// (what the command's handler does with the first one): the run ends
// cancelled, telling the signal and no error of its own, with the earlier
// export as it was (none into a fresh root), or, when it came once the
// export was being handed over, goes through with its own. A signal that
// ends the process at once (in a child) leaves one of the two as well,
// and no temporary (swept from where the export is written out and handed
// over; before, such a signal only removes the temporaries, which the
// run's own sweep covers).
TEST_P(ExportFaultTest, ASignalAtAnyCallLeavesOneExportWhole) {
  TestDisk counting;
  ASSERT_TRUE(run_into(counting, out_ / "out", workers()).ok());
  const auto complete = export_of(snapshot(out_ / "out"), out_ / "out");
  std::map<std::string, std::string> earlier;
  for (const auto& [name, content] : complete) {
    earlier[name] = content == "/" ? content : "earlier " + name;
  }
  const auto prepare = [&](const std::string& out, bool over_earlier) {
    if (!over_earlier) return;
    make_dirs_or_die(out + "/labels");
    for (const auto& [name, content] : earlier) {
      if (content != "/") write_file(out + name, content);
    }
  };
  for (bool over_earlier : {false, true}) {
    const auto before = over_earlier ? earlier : decltype(earlier)();
    // The calls of the run, and the first of its export's last files:
    // from there on the export is written out and handed over.
    // (With the report of the sweep below.)
    uint64_t calls = 0, export_ends = 0;
    {
      ScratchDir fresh;
      prepare(fresh / "out", over_earlier);
      RunOptions options = export_options();
      options.report_path = fresh / "r.jsonl";
      TestDisk disk;
      disk.set_path_hook([&](const std::string&, const std::string& path) {
        if (export_ends == 0 && path.find("classes.txt") != std::string::npos) {
          export_ends = disk.calls();
        }
      });
      ASSERT_TRUE(run_into(disk, fresh / "out", workers(), options).ok());
      calls = disk.calls();
      ASSERT_GT(export_ends, 0u);
    }
    int cancelled = 0, through = 0;
    for (uint64_t n = 0; n < calls; ++n) {
      SCOPED_TRACE(std::string(over_earlier ? "over an earlier export, " : "") +
                   "SIGTERM at call " + std::to_string(n));
      ScratchDir fresh;
      const std::string out = fresh / "out";
      prepare(out, over_earlier);
      RunControl control;
      RunOptions options = export_options();
      options.control = &control;
      options.report_path = fresh / "r.jsonl";
      TestDisk disk;
      disk.set_call_hook([&] {
        if (disk.calls() == n && control.signal.exchange(SIGTERM) == 0) {
          control.cancel = true;
        }
      });
      const Status s = run_into(disk, out, workers(), options);
      const auto files = snapshot(out);
      expect_no_temporaries(files);
      const auto got = export_of(files, out);
      const std::string report = read_file(fresh / "r.jsonl");
      if (s.ok()) {
        ++through;
        EXPECT_EQ(got, complete);
        EXPECT_NE(report.find("{\"type\": \"summary\""), std::string::npos);
        continue;
      }
      ++cancelled;
      EXPECT_EQ(s.ToString(), ": cancelled by SIGTERM");
      EXPECT_NE(report.find("\"message\": \"cancelled by SIGTERM\""),
                std::string::npos)
          << report.substr(report.rfind('{'));
      EXPECT_EQ(got, before);
    }
    EXPECT_GT(cancelled, 0);
    EXPECT_GT(through, 0);

    int ended = 0;
    for (uint64_t n = export_ends - 1; n < calls; ++n) {
      SCOPED_TRACE(std::string(over_earlier ? "over an earlier export, " : "") +
                   "SIGUSR1 at call " + std::to_string(n));
      ScratchDir fresh;
      const std::string out = fresh / "out";
      prepare(out, over_earlier);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        install_temporary_cleanup();
        TestDisk disk;
        disk.set_call_hook([&] {
          if (disk.calls() == n) ::raise(SIGUSR1);
        });
        RunOptions options = export_options();
        options.report_path = fresh / "r.jsonl";
        ::_exit(run_into(disk, out, workers(), options).ok() ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      const auto files = snapshot(out);
      expect_no_temporaries(files);
      const auto got = export_of(files, out);
      if (WIFSIGNALED(status)) {
        ++ended;
        EXPECT_TRUE(got == before || got == complete);
      } else {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(got, complete);
      }
    }
    EXPECT_GT(ended, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(StagingAndThreads, ExportFaultTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(0u, 3u)));

}  // namespace
}  // namespace annosift
