#include "run/picture_follower.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "fs/disk.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "picture/stats_table.h"
#include "run/run.h"
#include "testing/captured_lines.h"
#include "testing/scratch_dir.h"

namespace annosift {
namespace {

std::string object(const std::string& name, const std::string& box) {
  std::string o = "<object>";
  if (!name.empty()) o += "<name>" + name + "</name>";
  std::string_view rest = box;
  o += "<bndbox>";
  for (const char* tag : {"xmin", "ymin", "xmax", "ymax"}) {
    const size_t comma = rest.find(',');
    o += std::string("<") + tag + ">" + std::string(rest.substr(0, comma)) +
         "</" + tag + ">";
    rest.remove_prefix(comma == std::string_view::npos ? rest.size()
                                                       : comma + 1);
  }
  return o + "</bndbox></object>";
}

void add_entry(const std::string& root, const std::string& stem,
               const std::string& body, bool image = true) {
  write_file(root + "/Annotations/" + stem + ".xml",
             "<annotation><size><width>200</width><height>100</height>"
             "</size>" +
                 body + "</annotation>\n");
  if (image) write_file(root + "/JPEGImages/" + stem + ".jpg", "img");
}

// A sink whose writes fail once a line holding `fail_at` comes.
class FailingLines : public LineSink {
 public:
  explicit FailingLines(std::string fail_at) : fail_at_(std::move(fail_at)) {}
  Status write_lines(std::string_view lines) override {
    if (lines.find(fail_at_) != std::string_view::npos) {
      return Status::IoError("standard output", ENOSPC);
    }
    text += lines;
    return Status();
  }
  std::string text;

 private:
  std::string fail_at_;
};

class PictureRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dirs_or_die(in() + "/Annotations");
    make_dirs_or_die(in() + "/JPEGImages");
  }
  std::string in() const { return dir_ / "in"; }
  std::string out() const { return dir_ / "out"; }

  Status run(const RunOptions& options, LineSink& sink,
             RunOutcome* outcome = nullptr, unsigned workers = 0) {
    Reporter reporter(sink, false, false);
    Status s = run_job(RealDisk(), in(), out(), &reporter, workers, options,
                       nullptr, outcome);
    if (s.ok()) s = reporter.Flush();
    return s;
  }

  ScratchDir dir_;
};

using State = PictureObject::State;

// Every object of an entry in document order, the removed ones at their
// places among the kept, each with its label, box, state and reason; on
// one thread and on several alike.
TEST_F(PictureRunTest, ObjectsKeepTheirPlaceLabelBoxAndReason) {
  add_entry(in(), "a",
            object("cat", "0,0,10,10") + object("dog", "5,5,5.5,20") +
                object("", " 1 ,1,9,9") + object("pole", "0,0,60,5"));
  add_entry(in(), "missing", object("cat", "0,0,10,10"), false);
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(workers);
    ScratchDir fresh;
    RunOptions options;
    options.picture = true;
    RunOutcome outcome;
    CapturedLines lines;
    Reporter reporter(lines, false, false);
    ASSERT_TRUE(run_job(RealDisk(), in(), fresh / "out", &reporter, workers,
                        options, nullptr, &outcome)
                    .ok());
    ASSERT_NE(outcome.picture, nullptr);
    const RunPicture& picture = *outcome.picture;
    EXPECT_EQ(picture.entries(), 2u);
    EXPECT_EQ(picture.outcome_count(EntryOutcome::copied), 1u);
    EXPECT_EQ(picture.outcome_count(EntryOutcome::image_missing), 1u);

    ASSERT_EQ(picture.removed().count("invalid"), 1u);
    const Gallery& invalid = picture.removed().find("invalid")->second;
    ASSERT_EQ(invalid.shown.size(), 1u);
    const PictureEntry& a = *invalid.shown[0];
    EXPECT_EQ(a.image, "JPEGImages/a.jpg");
    ASSERT_TRUE(a.size.has_value());
    EXPECT_EQ(a.size->width, 200);
    EXPECT_EQ(a.size->height, 100);
    const struct {
      const char* label;
      State state;
      const char* reason;
      double xmax;
    } expected[] = {{"cat", State::kept, "", 10},
                    {"dog", State::removed, "invalid", 5.5},
                    {"", State::kept, "", 9},
                    {"pole", State::removed, "extreme_aspect", 60}};
    ASSERT_EQ(a.objects.size(), std::size(expected));
    for (size_t k = 0; k < a.objects.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(a.objects[k].label, expected[k].label);
      EXPECT_EQ(a.objects[k].state, expected[k].state);
      EXPECT_EQ(a.objects[k].reason, expected[k].reason);
      ASSERT_TRUE(a.objects[k].box.has_value());
      EXPECT_EQ(a.objects[k].box->xmax, expected[k].xmax);
    }
    // The entry without its image was never read: no object counted.
    const auto& labels = picture.labels();
    ASSERT_EQ(labels.count("cat"), 1u);
    EXPECT_EQ(labels.find("cat")->second.read, 1u);
    EXPECT_EQ(labels.find("pole")->second.removed.at("extreme_aspect"), 1u);
  }
}

// An object that a rule changed shows as changed, its change as the
// reason, and its entry stands in that change's gallery.
TEST_F(PictureRunTest, ChangedObjectsShowTheirChange) {
  add_entry(in(), "a",
            object("persn", "0,0,10,10") + object("cat", "-5,0,10,10"));
  RunOptions options;
  options.picture = true;
  options.rules.rename = {{"persn", "person"}};
  options.rules.clip = true;
  RunOutcome outcome;
  CapturedLines lines;
  ASSERT_TRUE(run(options, lines, &outcome).ok());
  const RunPicture& picture = *outcome.picture;
  for (const char* change : {"renamed", "clipped"}) {
    SCOPED_TRACE(change);
    ASSERT_EQ(picture.changed().count(change), 1u);
    const PictureEntry& a = *picture.changed().find(change)->second.shown[0];
    ASSERT_EQ(a.objects.size(), 2u);
    const PictureObject& object = a.objects[change[0] == 'r' ? 0 : 1];
    EXPECT_EQ(object.state, State::changed);
    EXPECT_EQ(object.reason, change);
  }
  EXPECT_EQ(picture.labels().find("person")->second.changed, 1u);
}

// Each object counts under the label it ends with, a removed one under
// the one it had when removed; read = kept + removed, changed a part of
// kept, as the report counts them.
TEST_F(PictureRunTest, ObjectsCountUnderTheLabelTheyEndWith) {
  add_entry(in(), "a",
            object("persn", "1,1,10,10") + object("persn", "1,1,2,2") +
                object("persn", "1,1,10,10") + object("person", "1,1,30,10") +
                object("cat", "1,1,10,10"));
  RunOptions options;
  options.picture = true;
  options.rules.rename = {{"persn", "person"}, {"cat", "dog"}};
  options.rules.min_size = 2;
  options.rules.dedupe = true;
  RunOutcome outcome;
  CapturedLines lines;
  ASSERT_TRUE(run(options, lines, &outcome).ok());
  const auto& labels = outcome.picture->labels();
  std::vector<std::string> names;
  for (const auto& [label, counts] : labels) names.push_back(label);
  EXPECT_EQ(names, (std::vector<std::string>{"dog", "person"}));
  const LabelCounts& person = labels.at("person");
  EXPECT_EQ(person.read, 4u);
  EXPECT_EQ(person.kept, 2u);
  EXPECT_EQ(person.changed, 1u);
  EXPECT_EQ(person.removed, (std::map<std::string, uint64_t, std::less<>>{
                                {"duplicate", 1}, {"too_small", 1}}));
  EXPECT_EQ(labels.at("dog").kept, 1u);
  EXPECT_EQ(labels.at("dog").changed, 1u);
}

// A skipped entry carries the error it was skipped for.
TEST_F(PictureRunTest, SkippedEntriesCarryTheirError) {
  add_entry(in(), "bad", "<object><bndbox>");
  add_entry(in(), "good", object("cat", "0,0,10,10"));
  RunOptions options;
  options.keep_going = true;
  options.picture = true;
  CapturedLines lines;
  RunOutcome outcome;
  ASSERT_TRUE(run(options, lines, &outcome).ok());
  ASSERT_EQ(outcome.picture->skipped().size(), 1u);
  const SkippedEntry& skipped = outcome.picture->skipped()[0];
  EXPECT_EQ(skipped.image, "JPEGImages/bad.jpg");
  ASSERT_EQ(outcome.unusable.size(), 1u);
  EXPECT_EQ(skipped.error, error_text(outcome.unusable[0].error));
  EXPECT_NE(skipped.error.find("bad.xml:"), std::string::npos);
}

// --stats: the table right after the summary, nothing without it.
TEST_F(PictureRunTest, TheTableFollowsTheSummary) {
  add_entry(in(), "a", object("cat", "0,0,10,10") + object("dog", "5,5,5,20"));
  RunOptions options;
  CapturedLines plain;
  ASSERT_TRUE(run(options, plain).ok());
  options.stats = true;
  ScratchDir again;
  CapturedLines with_stats;
  Reporter reporter(with_stats, false, /*quiet=*/true);
  RunOutcome outcome;
  ASSERT_TRUE(run_job(RealDisk(), in(), again / "out", &reporter, 0, options,
                      nullptr, &outcome)
                  .ok());
  ASSERT_TRUE(reporter.Flush().ok());
  const std::string summary =
      "\n1 invalid bboxes in 1 invalid files, remove 0 empty files\n";
  EXPECT_EQ(plain.text().substr(plain.text().size() - summary.size()), summary);
  // The summary, the line of every removal and change, then the table.
  EXPECT_EQ(with_stats.text(), summary + "1 object removed: 1 invalid\n" +
                                   format_stats_table(*outcome.picture));
  EXPECT_NE(with_stats.text().find("\ndog "), std::string::npos);
}

// The page links each image from its own directory: the output's copy
// where there is one, the input's image otherwise (and always in a dry
// run), wherever the page lies against the two roots.
TEST_F(PictureRunTest, PageLinksImagesRelativeToItsDirectory) {
  add_entry(in(), "kept", object("cat", "0,0,10,10") + object("x", "0,0,0,0"));
  add_entry(in(), "dropped", object("cat", "0,0,0,0"));
  const struct {
    const char* page;  // below the scratch directory
    bool dry_run;
    const char* copied;   // the href of the copy of kept.jpg
    const char* dropped;  // the href of dropped.jpg
  } cases[] = {
      {"run.html", false, "out/JPEGImages/kept.jpg",
       "in/JPEGImages/dropped.jpg"},
      {"pages/deep/run.html", false, "../../out/JPEGImages/kept.jpg",
       "../../in/JPEGImages/dropped.jpg"},
      {"out/run.html", false, "JPEGImages/kept.jpg",
       "../in/JPEGImages/dropped.jpg"},
      {"out/pages/run.html", false, "../JPEGImages/kept.jpg",
       "../../in/JPEGImages/dropped.jpg"},
      {"run.html", true, "in/JPEGImages/kept.jpg", "in/JPEGImages/dropped.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const std::string page = dir_ / c.page;
    make_dirs_or_die(parent_dir(page));
    RunOptions options;
    options.html_path = page;
    options.dry_run = c.dry_run;
    CapturedLines lines;
    ASSERT_TRUE(run(options, lines).ok());
    const std::string html = read_file(page);
    for (const char* href : {c.copied, c.dropped}) {
      EXPECT_NE(html.find(std::string("href=\"") + href + "\""),
                std::string::npos)
          << href;
    }
    EXPECT_EQ(html.find("id=\"error\""), std::string::npos);
    ASSERT_EQ(0, unlink(page.c_str()));
  }
}

// The page may lie in neither dataset's annotations or images; refused
// before anything is made.
TEST_F(PictureRunTest, PageInTheDatasetsIsRefused) {
  make_dirs_or_die(out() + "/Annotations");
  make_dirs_or_die(out() + "/JPEGImages");
  add_entry(in(), "a", object("cat", "0,0,10,10"));
  make_dirs_or_die(in() + "/pages/deep");
  for (const char* place :
       {"in", "in/Annotations", "in/JPEGImages", "in/pages/deep",
        "out/Annotations", "out/JPEGImages", "out/./JPEGImages/"}) {
    SCOPED_TRACE(place);
    RunOptions options;
    options.html_path = dir_ / place + "/run.html";
    options.report_path = dir_ / "r.jsonl";
    CapturedLines lines;
    const Status s = run(options, lines);
    EXPECT_EQ(s.code(), Status::Code::kRefused);
    EXPECT_NE(s.ToString().find(" lies in the "), std::string::npos);
    EXPECT_FALSE(path_exists(RealDisk(), options.html_path));
    EXPECT_FALSE(path_exists(RealDisk(), out() + "/Annotations/a.xml"));
    EXPECT_EQ(lines.text(), "");
  }
}

// After a failure, during the entries or when the summary or the table
// cannot be written, the page shows the error, and the report ends with
// the error record.
TEST_F(PictureRunTest, AFailedRunsPageShowsTheError) {
  add_entry(in(), "a", object("cat", "0,0,10,10"));
  add_entry(in(), "b", object("dog", "0,0,10,10"));
  const struct {
    const char* name;
    const char* broken;      // an annotation made unusable, or ""
    const char* fail_at;     // where the lines fail, or ""
    const char* error_part;  // in the page's error
  } cases[] = {
      {"entries", "b", "", "b.xml"},
      {"summary", "", "invalid bboxes", "standard output"},
      {"table", "", "entries: ", "standard output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir fresh;
    make_dirs_or_die(fresh / "in/Annotations");
    make_dirs_or_die(fresh / "in/JPEGImages");
    add_entry(fresh / "in", "a", object("cat", "0,0,10,10"));
    add_entry(fresh / "in", "b",
              *c.broken ? "<object>" : object("dog", "0,0,10,10"));
    RunOptions options;
    options.html_path = fresh / "run.html";
    options.report_path = fresh / "r.jsonl";
    options.stats = true;
    FailingLines lines(*c.fail_at ? c.fail_at : "\x01");
    Reporter reporter(lines, false, false);
    const Status s =
        run_job(RealDisk(), fresh / "in", fresh / "out", &reporter, 0, options);
    ASSERT_FALSE(s.ok());
    const std::string html = read_file(options.html_path);
    const size_t error = html.find("id=\"error\"");
    ASSERT_NE(error, std::string::npos);
    EXPECT_NE(html.find(c.error_part, error), std::string::npos);
    const std::string report = read_file(options.report_path);
    EXPECT_NE(report.find("{\"type\": \"error\""), std::string::npos) << report;
    EXPECT_EQ(report.find("\"summary\""), std::string::npos);
  }
}

}  // namespace
}  // namespace annosift
