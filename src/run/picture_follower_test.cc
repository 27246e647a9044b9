#include "run/picture_follower.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "fs/disk.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "picture/stats_table.h"
#include "run/run.h"
#include "testing/captured_lines.h"
#include "testing/picture_objects.h"
#include "testing/scratch_dir.h"
#include "version.h"

namespace annosift {
namespace {

// Builds one object from a label and a box "xmin,ymin,xmax,ymax". The numbers go in as text,
// spaces included, so " 1 ,1,9,9" gives an xmin of " 1 ". An empty name leaves the name element
// out altogether.
std::string object(const std::string& name, const std::string& box) {
  std::string o = "<object>";
  if (!name.empty()) o += "<name>" + name + "</name>";
  std::string_view rest = box;
  o += "<bndbox>";
  for (const char* tag : {"xmin", "ymin", "xmax", "ymax"}) {
    const size_t comma = rest.find(',');
    o += std::string("<") + tag + ">" + std::string(rest.substr(0, comma)) +
         "</" + tag + ">";
    // The last number has no comma after it: find() gives npos, substr() took the whole rest, and
    // all of it is removed here. A box with fewer than four numbers would leave the remaining tags
    // empty.
    rest.remove_prefix(comma == std::string_view::npos ? rest.size()
                                                       : comma + 1);
  }
  return o + "</bndbox></object>";
}

// Both directories below `root` must exist already. The declared size is fixed at 200 by 100,
// which clipping and the size test rely on. The image is three letters, so it serves only runs
// that do not check images.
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
    // Looks at the whole batch handed over and refuses all of it, so `text` holds accepted batches
    // only. The failure does not stick: a later batch without `fail_at` is taken. An empty
    // `fail_at` would be found in every batch.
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

  // Runs from in() to out() with a reporter that lives only for this call, hence the flush before
  // returning. The flush is left out after a failure, so the job's own error is what the caller
  // sees.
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

    ASSERT_EQ(picture.removed().count(RemovalReason::invalid), 1u);
    const Gallery& invalid = picture.removed().at(RemovalReason::invalid);
    ASSERT_EQ(invalid.shown.size(), 1u);
    const PictureEntry& a = *invalid.shown[0];
    EXPECT_EQ(a.image, "JPEGImages/a.jpg");
    ASSERT_TRUE(a.size.has_value());
    EXPECT_EQ(a.size->width, 200);
    EXPECT_EQ(a.size->height, 100);
    const struct {
      const char* label;
      State state;
      RemovalReason reason;
      double xmax;
    } expected[] = {
        {"cat", State::kept, {}, 10},
        {"dog", State::removed, RemovalReason::invalid, 5.5},
        {"", State::kept, {}, 9},
        {"pole", State::removed, RemovalReason::extreme_aspect, 60}};
    ASSERT_EQ(a.objects.size(), std::size(expected));
    for (size_t k = 0; k < a.objects.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(a.objects[k].label, expected[k].label);
      EXPECT_EQ(a.objects[k].position, k + 1);
      EXPECT_EQ(a.objects[k].state, expected[k].state);
      if (expected[k].state == State::removed) {
        EXPECT_EQ(a.objects[k].reason, expected[k].reason);
      }
      ASSERT_TRUE(a.objects[k].box.has_value());
      EXPECT_EQ(a.objects[k].box->xmax, expected[k].xmax);
    }
    // The entry without its image was never read: no object counted.
    const auto& labels = picture.labels();
    ASSERT_EQ(labels.count("cat"), 1u);
    EXPECT_EQ(labels.find("cat")->second.read, 1u);
    EXPECT_EQ(
        labels.find("pole")->second.removed.at(RemovalReason::extreme_aspect),
        1u);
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
  for (ChangeKind change : {ChangeKind::renamed, ChangeKind::clipped}) {
    SCOPED_TRACE(change_name(change));
    ASSERT_EQ(picture.changed().count(change), 1u);
    const PictureEntry& a = *picture.changed().at(change).shown[0];
    ASSERT_EQ(a.objects.size(), 2u);
    const PictureObject& object =
        a.objects[change == ChangeKind::renamed ? 0 : 1];
    EXPECT_EQ(object.state, State::changed);
    EXPECT_EQ(object.change, change);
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
  EXPECT_EQ(person.removed,
            (std::map<RemovalReason, uint64_t, ByName>{
                {RemovalReason::duplicate, 1}, {RemovalReason::too_small, 1}}));
  EXPECT_EQ(labels.at("dog").kept, 1u);
  EXPECT_EQ(labels.at("dog").changed, 1u);
}

std::string image_fixture(const std::string& name) {
  return read_file(std::string(ANNOSIFT_IMAGE_TESTDATA) + "/" + name);
}

// An entry whose annotation declares no size is shown on its image, at the
// size its header gives as shown (orientation 6: 24 x 16 stored, 16 x 24
// shown); one whose image has no header to read stays without, and the run
// goes through.
TEST_F(PictureRunTest, AnEntryWithoutASizeIsShownAtItsImagesSize) {
  const std::string boxes =
      object("cat", "1,1,10,10") + object("dog", "5,5,5,20");
  write_file(in() + "/Annotations/a.xml",
             "<annotation>" + boxes + "</annotation>");
  write_file(in() + "/JPEGImages/a.jpg", image_fixture("orientation6.jpg"));
  write_file(in() + "/Annotations/b.xml",
             "<annotation>" + boxes + "</annotation>");
  write_file(in() + "/JPEGImages/b.jpg", "not an image");
  write_file(in() + "/Annotations/c.xml",
             "<annotation>" + object("cat", "1,1,10,10") + "</annotation>");
  write_file(in() + "/JPEGImages/c.jpg", image_fixture("plain.png"));
  RunOptions options;
  options.picture = true;
  options.sort = true;
  RunOutcome outcome;
  CapturedLines lines;
  ASSERT_TRUE(run(options, lines, &outcome).ok());
  const Gallery& invalid =
      outcome.picture->removed().at(RemovalReason::invalid);
  ASSERT_EQ(invalid.shown.size(), 2u);
  ASSERT_TRUE(invalid.shown[0]->size.has_value());
  EXPECT_EQ(invalid.shown[0]->size->width, 16);
  EXPECT_EQ(invalid.shown[0]->size->height, 24);
  EXPECT_FALSE(invalid.shown[1]->size.has_value());
  // The sample of entries kept as they were is sized too.
  ASSERT_EQ(outcome.picture->kept().shown.size(), 1u);
  const PictureEntry& kept = *outcome.picture->kept().shown[0];
  ASSERT_TRUE(kept.size.has_value());
  EXPECT_EQ(kept.size->width, 24);
  EXPECT_EQ(kept.size->height, 16);
}

// The page's context: the roots and the option words as given, when the
// run started (UTC) and the version.
TEST_F(PictureRunTest, KnowsWhereAndHowTheRunRan) {
  add_entry(in(), "a", object("cat", "0,0,10,10"));
  RunOptions options;
  options.picture = true;
  options.option_words = {"--stats", "--min-size", "3"};
  RunOutcome outcome;
  CapturedLines lines;
  ASSERT_TRUE(run(options, lines, &outcome).ok());
  const RunContext& context = outcome.picture->context();
  EXPECT_EQ(context.input, in());
  EXPECT_EQ(context.output, out());
  EXPECT_EQ(context.options, options.option_words);
  // "2027-01-03 15:24:54 UTC": digits where the mask has '9'.
  const std::string mask = "9999-99-99 99:99:99 UTC";
  ASSERT_EQ(context.started.size(), mask.size()) << context.started;
  for (size_t k = 0; k < mask.size(); ++k) {
    if (mask[k] == '9') {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(context.started[k])))
          << context.started;
    } else {
      EXPECT_EQ(context.started[k], mask[k]) << context.started;
    }
  }
  EXPECT_EQ(context.version, ANNOSIFT_VERSION);
}

// --dedupe: the removed object carries the position of the one it
// duplicates and their overlap.
TEST_F(PictureRunTest, ADuplicateCarriesTheBoxItDuplicates) {
  add_entry(in(), "a",
            object("cat", "1,1,10,10") + object("cat", "20,20,40,40") +
                object("cat", "20,20,40,36"));
  RunOptions options;
  options.picture = true;
  options.rules.dedupe = true;
  options.rules.dedupe_iou = {5, 1};
  RunOutcome outcome;
  CapturedLines lines;
  ASSERT_TRUE(run(options, lines, &outcome).ok());
  const Gallery& duplicates =
      outcome.picture->removed().at(RemovalReason::duplicate);
  ASSERT_EQ(duplicates.shown.size(), 1u);
  const PictureObject& copy = duplicates.shown[0]->objects.at(2);
  EXPECT_EQ(copy.state, State::removed);
  EXPECT_EQ(copy.position, 3u);
  EXPECT_EQ(copy.duplicate_of, 2u);
  EXPECT_DOUBLE_EQ(copy.overlap, 16.0 * 20 / (20 * 20));
}

// --find-duplicates: the groups on the page, each image linked from the
// input, with what the copies' annotations disagree on, and with the split
// lists, which split each image is in and which leak.
TEST_F(PictureRunTest, ShowsTheGroupsOfDuplicateImages) {
  const std::string photo = image_fixture("plain.jpg");
  for (const char* stem : {"a", "b", "c"}) {
    write_file(in() + "/Annotations/" + stem + ".xml",
               "<annotation>" +
                   object(stem[0] == 'c' ? "dog" : "cat", "1,1,10,10") +
                   "</annotation>");
    write_file(in() + "/JPEGImages/" + stem + ".jpg", photo);
  }
  make_dirs_or_die(in() + "/ImageSets/Main");
  write_file(in() + "/ImageSets/Main/train.txt", "a\nb\n");
  write_file(in() + "/ImageSets/Main/test.txt", "c\n");
  for (bool splits : {false, true}) {
    SCOPED_TRACE(splits);
    ScratchDir fresh;
    RunOptions options;
    options.picture = true;
    options.sort = true;
    options.image_sets = splits;
    options.find_duplicates = DuplicateSearch();
    RunOutcome outcome;
    CapturedLines lines;
    Reporter reporter(lines, false, false);
    ASSERT_TRUE(run_job(RealDisk(), in(), fresh / "out", &reporter, 0, options,
                        nullptr, &outcome)
                    .ok());
    const RunPicture& picture = *outcome.picture;
    ASSERT_EQ(picture.group_count(), 1u);
    const PictureGroup& group = picture.groups()[0];
    EXPECT_TRUE(group.exact);
    EXPECT_TRUE(group.labels_differ);
    EXPECT_FALSE(group.boxes_differ);
    ASSERT_EQ(group.images.size(), 3u);
    const char* const splits_of[] = {"train", "train", "test"};
    for (size_t k = 0; k < 3; ++k) {
      const std::string name = std::string(1, char('a' + k)) + ".jpg";
      EXPECT_EQ(group.images[k].name, name);
      EXPECT_EQ(group.images[k].image, "JPEGImages/" + name);
      EXPECT_EQ(group.images[k].splits, splits ? splits_of[k] : "");
      EXPECT_EQ(group.images[k].leaking, splits && k == 2);
      EXPECT_EQ(group.images[k].labels, k == 2 ? "dog" : "cat");
    }
  }
}

// A YOLO dataset's images lie in images/: the page links them there, the
// output's copy and the input's image alike.
TEST_F(PictureRunTest, LinksAYoloDatasetsImagesWhereTheyLie) {
  ScratchDir yolo;
  make_dirs_or_die(yolo / "in/images");
  make_dirs_or_die(yolo / "in/labels");
  write_file(yolo / "in/classes.txt", "cat\n");
  write_file(yolo / "in/images/a.jpg", image_fixture("plain.jpg"));
  write_file(yolo / "in/labels/a.txt", "0 0.5 0.5 0.25 0.25\n");
  write_file(yolo / "in/images/b.jpg", image_fixture("plain.jpg"));
  write_file(yolo / "in/labels/b.txt", "0 0.5 0.5 0.25 0.25\n0 0.5 0.5 x\n");
  RunOptions options;
  options.picture = true;
  options.sort = true;
  options.html_path = yolo / "run.html";
  RunOutcome outcome;
  CapturedLines lines;
  Reporter reporter(lines, false, false);
  ASSERT_TRUE(run_job(RealDisk(), yolo / "in", yolo / "out", &reporter, 0,
                      options, nullptr, &outcome)
                  .ok());
  const RunPicture& picture = *outcome.picture;
  ASSERT_EQ(picture.kept().shown.size(), 1u);
  EXPECT_EQ(picture.kept().shown[0]->image, "out/images/a.jpg");
  const Gallery& malformed = picture.removed().at(RemovalReason::malformed);
  ASSERT_EQ(malformed.shown.size(), 1u);
  EXPECT_EQ(malformed.shown[0]->image, "out/images/b.jpg");
  EXPECT_TRUE(path_exists(RealDisk(), yolo / "out/images/b.jpg"));
  ASSERT_TRUE(malformed.shown[0]->size.has_value());
  EXPECT_EQ(malformed.shown[0]->size->width, 24);
}

// A skipped entry carries the error it was skipped for.
TEST_F(PictureRunTest, SkippedEntriesCarryTheirError) {
  // The open elements make the annotation malformed once the closing annotation tag follows, so
  // parsing fails.
  add_entry(in(), "bad", "<object><bndbox>");
  add_entry(in(), "good", object("cat", "0,0,10,10"));
  RunOptions options;
  // Without this the first unusable annotation would end the run with its error.
  options.keep_going = true;
  options.picture = true;
  CapturedLines lines;
  RunOutcome outcome;
  ASSERT_TRUE(run(options, lines, &outcome).ok());
  ASSERT_EQ(outcome.picture->skipped().size(), 1u);
  const SkippedEntry& skipped = outcome.picture->skipped()[0];
  EXPECT_EQ(skipped.image, "JPEGImages/bad.jpg");
  ASSERT_EQ(outcome.unusable.size(), 1u);
  // The same status arrives by two ways, through the outcome's list and through the follower, and
  // both must read alike.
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
    // An empty `fail_at` would fail the first write, so a case whose lines should succeed gets a
    // control character that its lines are not expected to hold.
    FailingLines lines(*c.fail_at ? c.fail_at : "\x01");
    Reporter reporter(lines, false, false);
    // The reporter is not flushed here, so a line that cannot be written has to surface as the
    // job's own status.
    const Status s =
        run_job(RealDisk(), fresh / "in", fresh / "out", &reporter, 0, options);
    ASSERT_FALSE(s.ok());
    const std::string html = read_file(options.html_path);
    const size_t error = html.find("id=\"error\"");
    ASSERT_NE(error, std::string::npos);
    // Searches from the error element onwards, so that a mention earlier in the page does not
    // count.
    EXPECT_NE(html.find(c.error_part, error), std::string::npos);
    const std::string report = read_file(options.report_path);
    EXPECT_NE(report.find("{\"type\": \"error\""), std::string::npos) << report;
    // Holds even where every entry was finished and only the summary or the table failed: a report
    // never ends as if the run had succeeded.
    EXPECT_EQ(report.find("\"summary\""), std::string::npos);
  }
}

}  // namespace
}  // namespace annosift
