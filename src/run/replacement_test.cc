// --replace: the whole output built beside the earlier one and handed over
// once the run has gone through; without it, the note on what an earlier
// run left.
#include "run/replacement.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "output/temporary_registry.h"
#include "report/fd_line_sink.h"
#include "report/report.h"
#include "run/run.h"
#include "testing/call_sweep.h"
#include "testing/captured_lines.h"
#include "testing/scratch_dir.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

using Tree = std::map<std::string, std::string>;

std::string annotation(const std::string& label) {
  return "<annotation><size><width>50</width><height>50</height></size>"
         "<object><name>" +
         label +
         "</name><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>20</xmax>"
         "<ymax>20</ymax></bndbox></object></annotation>\n";
}

TEST(EarlierFilesNote, TellsWhatAnEarlierRunLeftAndNothingElse) {
  const std::string paths[2] = {"out/Annotations", "out/JPEGImages"};
  const struct {
    uint64_t before[2], after[2], written;
    std::string note;
  } cases[] = {
      // A fresh output root, and one the run wrote over whole.
      {{0, 0}, {5, 5}, 5, ""},
      {{5, 5}, {5, 5}, 5, ""},
      // Earlier files the run did not write.
      {{364, 364},
       {401, 401},
       238,
       "annosift: note: out/Annotations held 364 files and out/JPEGImages "
       "held 364 files before this run; 163 and 163 this run did not write "
       "are still there (see --replace)\n"},
      {{364, 0},
       {401, 238},
       238,
       "annosift: note: out/Annotations held 364 files before this run; 163 "
       "this run did not write are still there (see --replace)\n"},
      {{0, 3},
       {2, 4},
       2,
       "annosift: note: out/JPEGImages held 3 files before this run; 2 this "
       "run did not write are still there (see --replace)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(earlier_files_note(paths, c.before, c.after, c.written), c.note);
  }
}

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"Annotations", "JPEGImages", "ImageSets/Main"}) {
      make_dirs_or_die(in_ / dir);
    }
    const char* labels[] = {"dog", "cat", "dog", "bird"};
    for (int k = 0; k < 4; ++k) {
      const std::string stem = "e" + std::to_string(k);
      write_file(in_ / ("Annotations/" + stem + ".xml"), annotation(labels[k]));
      write_file(in_ / ("JPEGImages/" + stem + ".jpg"), "image " + stem);
    }
    write_file(in_ / "ImageSets/Main/train.txt", "e0\ne1\ne2\ne3\n");
    // What this run makes, into a fresh root.
    ASSERT_TRUE(run(RealDisk(), fresh_.path(), options()).ok());
    made_ = output_of(fresh_.path());
  }

  // The run of these tests: only dogs and cats kept, the split lists, both
  // exports and --replace.
  static RunOptions options() {
    RunOptions options;
    options.replace = true;
    options.image_sets = true;
    options.exports.coco = options.exports.yolo = true;
    options.rules.keep_classes = true;
    options.rules.class_order = {"dog", "cat"};
    options.rules.classes = {"dog", "cat"};
    return options;
  }
  Status run(Disk& disk, const std::string& out, const RunOptions& options,
             std::string* errors = nullptr) {
    FdLineSink sink(disk, 1);
    CapturedLines error_lines;
    Reporter reporter(sink, false, /*quiet=*/true, &error_lines);
    Status s = run_job(disk, in_.path(), out, &reporter, 0, options);
    if (s.ok())
      s = reporter.Flush();
    else
      reporter.Flush();
    if (errors != nullptr) *errors = error_lines.text();
    return s;
  }
  // The output of `root` but the report, with the root's own path in the
  // files that name it (data.yaml, the image lists, yolo.data) made "ROOT".
  static Tree output_of(const std::string& root) {
    Tree files = snapshot(root);
    files.erase("/r.jsonl");
    const std::string real = std::filesystem::canonical(root).string();
    for (auto& [name, content] : files) {
      for (size_t at = content.find(real); at != std::string::npos;
           at = content.find(real, at + 4)) {
        content.replace(at, real.size(), "ROOT");
      }
    }
    return files;
  }
  // An earlier output: another run's files under every name, a label file
  // and an annotation of stems this run does not write, and a file of the
  // user's beside them.
  void make_earlier(const std::string& out) {
    for (const auto& [name, content] : made_) {
      if (content == "/") {
        make_dirs_or_die(out + name);
      } else {
        write_file(out + name, "earlier " + name);
      }
    }
    write_file(out + "/Annotations/old.xml", "earlier old");
    write_file(out + "/labels/old.txt", "5 0.5 0.5 0.1 0.1\n");
    write_file(out + "/notes.txt", "the user's");
  }

  ScratchDir in_, fresh_;
  Tree made_;
};

TEST_F(ReplaceTest, TheOutputIsExactlyThisRunsAndTheUsersFilesStay) {
  ScratchDir dir;
  const std::string out = dir / "out";
  make_earlier(out);
  std::string errors;
  ASSERT_TRUE(run(RealDisk(), out, options(), &errors).ok());
  Tree want = made_;
  want["/notes.txt"] = "the user's";
  EXPECT_EQ(output_of(out), want);
  EXPECT_EQ(errors, "");
}

TEST_F(ReplaceTest, WithoutItTheEarlierFilesStayAndANoteSaysSo) {
  ScratchDir dir;
  const std::string out = dir / "out";
  make_earlier(out);
  RunOptions plain = options();
  plain.replace = false;
  std::string errors;
  ASSERT_TRUE(run(RealDisk(), out, plain, &errors).ok());
  EXPECT_EQ(read_file(out + "/Annotations/old.xml"), "earlier old");
  // The export is this run's whole, the earlier label file gone with it.
  EXPECT_FALSE(std::filesystem::exists(out + "/labels/old.txt"));
  // Three entries kept; four annotations and three images of the earlier
  // run, of which the images were all written over.
  EXPECT_EQ(errors, "annosift: note: " + out +
                        "/Annotations held 4 files before this run; 1 this "
                        "run did not write are still there (see "
                        "--replace)\n");
}

// Whether `tree` holds a file of the earlier output.
bool holds_earlier(const Tree& tree) {
  for (const auto& [name, content] : tree) {
    if (content.rfind("earlier ", 0) == 0 || name == "/labels/old.txt") {
      return true;
    }
  }
  return false;
}

void expect_no_temporaries(const Tree& tree) {
  for (const auto& [name, content] : tree) {
    EXPECT_EQ(name.find("/.annosift-"), std::string::npos) << name;
  }
}

// A fault at every call of a --replace run over an earlier output: a run
// that fails leaves the earlier output exactly as it was; one that goes
// through leaves its own and nothing of the earlier one; never a
// temporary.
TEST_F(ReplaceTest, AFaultAtAnyCallLeavesOneOutputWhole) {
  ScratchDir dir;
  make_earlier(dir / "earlier");
  const Tree earlier = output_of(dir / "earlier");
  Tree want = made_;
  want["/notes.txt"] = "the user's";
  RunOptions with_report = options();
  with_report.report_path = dir / "r.jsonl";
  uint64_t calls = 0;
  {
    make_earlier(dir / "counted");
    TestDisk disk;
    ASSERT_TRUE(run(disk, dir / "counted", with_report).ok());
    calls = disk.calls();
  }
  int failed = 0;
  const uint64_t swept = for_every_call([&](uint64_t n) {
    SCOPED_TRACE("call " + std::to_string(n));
    ScratchDir scratch;
    const std::string out = scratch / "out";
    make_earlier(out);
    RunOptions run_options = with_report;
    run_options.report_path = scratch / "r.jsonl";
    TestDisk disk;
    disk.fail_call(n, EIO);
    std::string errors;
    const Status s = run(disk, out, run_options, &errors);
    Tree got = output_of(out);
    if (std::erase_if(got, [](const auto& file) {
          return file.first.rfind("/.annosift-replace-", 0) == 0;
        }) > 0) {
      // Removing what was set aside failed once the run had gone through:
      // it is left in the staging directory, and a note says so.
      EXPECT_TRUE(s.ok()) << s.ToString();
      EXPECT_NE(errors.find("annosift: note: the earlier output, set aside, "
                            "is left: " +
                            out + "/.annosift-replace-"),
                std::string::npos)
          << errors;
    }
    expect_no_temporaries(got);
    if (s.ok()) {
      // A failed existence query may make an image count as missing; the
      // output is then another, but this run's alone.
      EXPECT_FALSE(holds_earlier(got)) << disk.failed_call();
      EXPECT_EQ(got.at("/notes.txt"), "the user's");
      return !disk.failed_call().empty();
    }
    ++failed;
    EXPECT_EQ(got, earlier) << disk.failed_call() << ": " << s.ToString();
    return true;
  });
  EXPECT_GE(swept, calls);
  EXPECT_GT(failed, 0);
}

// A signal at every call: SIGTERM as the command's handler takes the first
// one (the run stops, cancelled, or goes through once its output is being
// handed over), and SIGUSR1, which ends the process at once (in a child,
// from where the output is handed over on): one output whole, never both.
TEST_F(ReplaceTest, ASignalAtAnyCallLeavesOneOutputWhole) {
  ScratchDir dir;
  make_earlier(dir / "earlier");
  const Tree earlier = output_of(dir / "earlier");
  Tree want = made_;
  want["/notes.txt"] = "the user's";
  uint64_t calls = 0, handing_over = 0;
  {
    make_earlier(dir / "counted");
    TestDisk disk;
    disk.set_path_hook([&](const std::string& call, const std::string& path) {
      if (handing_over == 0 && call == "renameat" && path == "Annotations") {
        handing_over = disk.calls();
      }
    });
    ASSERT_TRUE(run(disk, dir / "counted", options()).ok());
    calls = disk.calls();
    ASSERT_GT(handing_over, 0u);
  }
  int cancelled = 0, through = 0;
  for (uint64_t n = 0; n < calls; ++n) {
    SCOPED_TRACE("SIGTERM at call " + std::to_string(n));
    ScratchDir scratch;
    const std::string out = scratch / "out";
    make_earlier(out);
    RunControl control;
    RunOptions run_options = options();
    run_options.control = &control;
    TestDisk disk;
    disk.set_call_hook([&] {
      if (disk.calls() == n && control.signal.exchange(SIGTERM) == 0) {
        control.cancel = true;
      }
    });
    const Status s = run(disk, out, run_options);
    const Tree got = output_of(out);
    expect_no_temporaries(got);
    if (s.ok()) {
      ++through;
      EXPECT_EQ(got, want);
    } else {
      ++cancelled;
      EXPECT_EQ(s.ToString(), ": cancelled by SIGTERM");
      EXPECT_EQ(got, earlier);
    }
  }
  EXPECT_GT(cancelled, 0);
  EXPECT_GT(through, 0);

  int ended = 0;
  for (uint64_t n = handing_over - 2; n < calls; ++n) {
    SCOPED_TRACE("SIGUSR1 at call " + std::to_string(n));
    ScratchDir scratch;
    const std::string out = scratch / "out";
    make_earlier(out);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      install_temporary_cleanup();
      TestDisk disk;
      disk.set_call_hook([&] {
        if (disk.calls() == n) ::raise(SIGUSR1);
      });
      ::_exit(run(disk, out, options()).ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const Tree got = output_of(out);
    expect_no_temporaries(got);
    if (WIFSIGNALED(status)) {
      ++ended;
      EXPECT_TRUE(got == earlier || got == want);

    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(got, want);
    }
  }
  EXPECT_GT(ended, 0);
}

}  // namespace
}  // namespace annosift
