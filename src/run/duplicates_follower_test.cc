/*
 * Tests the search for duplicate images from end to end, mostly by writing a small dataset,
 * running the whole job over it and reading the follower's results. Two tests go around that path:
 * one records what the run puts into an entry's view for any follower, the other calls note(),
 * follow() and finish() by hand on views it makes up. Many runs are repeated with 0 and with 3
 * workers and must give the same result. Since the run takes entries in directory order, expected
 * image lists are put in that order first.
 */
#include "run/duplicates_follower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "duplicates/picture_hash.h"
#include "fs/disk.h"
#include "run/run.h"
#include "testing/captured_lines.h"
#include "testing/scratch_dir.h"

namespace annosift {
namespace {

std::string testdata(const std::string& name) {
  return read_file(std::string(ANNOSIFT_DUPLICATES_TESTDATA) + "/" + name);
}

// Gives each test its own input directory with the two folders a dataset needs; add() fills them
// before the run.
class DuplicatesFollowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dirs_or_die(in() + "/Annotations");
    make_dirs_or_die(in() + "/JPEGImages");
  }
  std::string in() const { return dir_ / "in"; }

  // An entry with one object `label` at `box` and, unless `image` is
  // empty, the image of that name from the test data.
  void add(const std::string& stem, const std::string& image,
           const std::string& label, const std::string& box) {
    // The size is the same for every entry, and the object's name and box are what a test varies
    // to provoke or avoid a conflict.
    std::string xml =
        "<annotation><size><width>320</width><height>240"
        "</height></size><object><name>" +
        label + "</name><bndbox>" + box + "</bndbox></object></annotation>\n";
    write_file(in() + "/Annotations/" + stem + ".xml", xml);
    if (!image.empty())
      write_file(in() + "/JPEGImages/" + stem + ".jpg", testdata(image));
  }

  // Runs the dataset under `options` on `workers` into a scratch output.
  Status run_with(const RunOptions& options, unsigned workers) {
    // The lines are captured and dropped; callers look at the status and at their followers, which
    // `options` only points to and which must live through the call.
    CapturedLines lines;
    Reporter reporter(lines, false, true);
    ScratchDir out;
    return run_job(RealDisk(), in(), out / "out", &reporter, workers, options,
                   nullptr, nullptr);
  }

  std::vector<DuplicateGroup> run(DuplicateSearch search, unsigned workers) {
    // Two threads for the grouping, whatever the number of workers, and no report and no splits,
    // so only the groups matter.
    DuplicatesFollower follower(RealDisk(), in() + "/JPEGImages", search, 2,
                                nullptr);
    RunOptions options;
    options.followers = {&follower};
    EXPECT_TRUE(run_with(options, workers).ok());
    // Returned by value, since the follower ends with this call.
    return follower.groups();
  }

  // `images` (stem.jpg) in the order the run takes their entries, the
  // listing order of Annotations/.
  std::vector<std::string> in_entry_order(std::vector<std::string> images) {
    // Directory order is up to the file system, so the expected order is read from the same
    // listing and not assumed to be alphabetical.
    std::vector<std::string> listed;
    EXPECT_TRUE(list_dir(RealDisk(), in() + "/Annotations", &listed).ok());
    auto at = [&](const std::string& image) {
      // Drops the four characters of ".jpg" to get the annotation's name. An image without a
      // listed annotation would sort last.
      const std::string xml = image.substr(0, image.size() - 4) + ".xml";
      return std::find(listed.begin(), listed.end(), xml) - listed.begin();
    };
    std::sort(images.begin(), images.end(),
              [&](const std::string& a, const std::string& b) {
                return at(a) < at(b);
              });
    return images;
  }

  ScratchDir dir_;
};

// A box 100 wide and 50 high, well inside the 320 by 240 size that add() writes.
const char kCarBox[] =
    "<xmin>10</xmin><ymin>10</ymin><xmax>110</xmax>"
    "<ymax>60</ymax>";
// The same box moved 50 to the right: half of each box lies in the other, which is little enough
// overlap to be told as a conflict of boxes.
const char kMovedBox[] =
    "<xmin>60</xmin><ymin>10</ymin><xmax>160</xmax>"
    "<ymax>60</ymax>";

// Three images share a's bytes, two share b's, d is a's picture in other bytes, and g has no image
// and must be in no group. The disagreements are planted so that a's group differs in a label and
// b's only in a box.
TEST_F(DuplicatesFollowerTest, FindsExactAndNearCopiesWithTheirConflicts) {
  add("a", "hills.jpg", "car", kCarBox);
  add("b", "other.jpg", "car", kCarBox);
  add("c", "hills.jpg", "car", kCarBox);              // a's bytes, agreeing
  add("d", "hills_progressive.jpg", "car", kCarBox);  // a's picture
  add("e", "other.jpg", "car", kMovedBox);            // b's bytes, moved
  add("f", "hills.jpg", "dog", kCarBox);              // a's bytes, relabelled
  add("g", "", "car", kCarBox);                       // no image
  const std::vector<std::string> copies_of_a =
      in_entry_order({"a.jpg", "c.jpg", "f.jpg"});
  const std::vector<std::string> picture_of_a =
      in_entry_order({"a.jpg", "c.jpg", "d.jpg", "f.jpg"});
  const std::vector<std::string> copies_of_b =
      in_entry_order({"b.jpg", "e.jpg"});
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(workers);
    std::vector<DuplicateGroup> exact =
        run({DuplicateSearch::Kind::kExact, 8}, workers);
    ASSERT_EQ(exact.size(), 2u);
    // Either group can come first, depending on the listing, so they are told apart by their
    // images.
    const DuplicateGroup& of_a = exact[exact[0].images == copies_of_a ? 0 : 1];
    const DuplicateGroup& of_b = exact[exact[0].images == copies_of_a ? 1 : 0];
    EXPECT_EQ(of_a.images, copies_of_a);
    EXPECT_TRUE(of_a.exact);
    EXPECT_EQ(of_a.distance, 0);
    EXPECT_TRUE(of_a.conflict.labels);
    EXPECT_EQ(of_b.images, copies_of_b);
    EXPECT_FALSE(of_b.conflict.labels);
    EXPECT_TRUE(of_b.conflict.boxes);
    // The groups come in the order of their first images.
    EXPECT_EQ(in_entry_order({exact[0].images[0], exact[1].images[0]})[0],
              exact[0].images[0]);

    std::vector<DuplicateGroup> near =
        run({DuplicateSearch::Kind::kNear, 8}, workers);
    // The two exact groups stay, and one near group joins them. b and e make no near group of
    // their own, because only one image of an exact group is searched.
    ASSERT_EQ(near.size(), 3u);
    int near_groups = 0;
    for (const DuplicateGroup& g : near) {
      if (g.exact) {
        EXPECT_TRUE(g.images == copies_of_a || g.images == copies_of_b);
        continue;
      }
      // The near group lists a's exact copies c and f as well as d, though only one of the three
      // was compared with d. Its conflict stays empty even with f's other label, since annotations
      // are compared for exact groups only.
      near_groups++;
      EXPECT_EQ(g.images, picture_of_a);
      EXPECT_GT(g.distance, 0);
      EXPECT_LE(g.distance, 8);
      EXPECT_FALSE(g.conflict.any());
    }
    // The re-encoded picture differs by at least one bit, as the check of the distance above
    // shows, so a limit of 0 leaves just the two exact groups.
    EXPECT_EQ(near_groups, 1);
    // Within no bits, the re-encoded copy is not near.
    EXPECT_EQ(run({DuplicateSearch::Kind::kNear, 0}, workers).size(), 2u);
  }
}

// Checks the record byte for byte: the kind, the images in entry order, a distance of 0 for exact
// copies, and the labels as the one thing that differs.
TEST_F(DuplicatesFollowerTest, WritesARecordOfEachGroupToTheReport) {
  add("a", "hills.jpg", "car", kCarBox);
  add("b", "hills.jpg", "dog", kCarBox);
  ScratchDir out;
  // Declared before the follower, which keeps a pointer to it and appends to it in finish().
  ReportFile report(RealDisk());
  ASSERT_TRUE(report.create(out / "report.jsonl").ok());
  DuplicatesFollower follower(RealDisk(), in() + "/JPEGImages",
                              {DuplicateSearch::Kind::kExact, 8}, 1, &report);
  RunOptions options;
  options.followers = {&follower};
  CapturedLines lines;
  Reporter reporter(lines, false, true);
  ASSERT_TRUE(run_job(RealDisk(), in(), out / "out", &reporter, 0, options,
                      nullptr, nullptr)
                  .ok());
  // The report has to be put in its place before the file can be read under its final name.
  ASSERT_TRUE(report.place().ok());
  EXPECT_EQ(read_file(out / "report.jsonl"),
            R"({"type": "duplicate_images", "kind": "exact", )"
            R"("images": [")" +
                in_entry_order({"a.jpg", "b.jpg"})[0] + R"(", ")" +
                in_entry_order({"a.jpg", "b.jpg"})[1] +
                R"("], "distance": 0, )"
                R"("conflict": true, "differs": ["labels"]})"
                "\n");
}

// Checks the notes, the counters and the details per image against one another, for a search with
// exact copies only and for one with near copies too.
TEST_F(DuplicatesFollowerTest, FindsTheLeaksOfExactAndNearGroupsAcrossSplits) {
  add("a", "hills.jpg", "car", kCarBox);
  add("b", "hills.jpg", "car", kCarBox);
  add("c", "hills_progressive.jpg", "car", kCarBox);
  add("d", "other.jpg", "car", kCarBox);
  add("e", "other.jpg", "car", kCarBox);
  // trainval holds train and val: it leaks into neither. d and e, copies
  // in one split, are no leak.
  SplitMembership splits;
  // The numbers in of_stem are positions in this list: a is in train and trainval, b in trainval
  // and val, c in test, d and e in val.
  splits.names = {"test", "train", "trainval", "val"};
  splits.of_stem = {
      {"a", {1, 2}}, {"b", {2, 3}}, {"c", {0}}, {"d", {3}}, {"e", {3}}};
  // Exact copies alone leak from val, through b, into train, through a. A near search adds c,
  // which is in test, and so makes two leaking images told in one note.
  const struct {
    DuplicateSearch::Kind kind;
    std::string notes;
    uint64_t leaking, exact_groups, near_groups;
  } cases[] = {
      {DuplicateSearch::Kind::kExact,
       "annosift: note: 1 image of val has a copy in train\n", 1, 2, 0},
      {DuplicateSearch::Kind::kNear,
       "annosift: note: 2 images of test and val have a copy in train\n", 2, 2,
       1},
  };
  for (const auto& c : cases) {
    for (unsigned workers : {0u, 3u}) {
      DuplicatesFollower follower(RealDisk(), in() + "/JPEGImages", {c.kind, 8},
                                  2, nullptr, &splits);
      RunOptions options;
      options.followers = {&follower};
      ASSERT_TRUE(run_with(options, workers).ok());
      EXPECT_EQ(follower.leak_notes(), c.notes) << workers;
      RunCounters counters;
      follower.count(&counters);
      EXPECT_EQ(counters.leaking_images, c.leaking);
      EXPECT_EQ(counters.exact_duplicate_groups, c.exact_groups);
      // Both exact groups are pairs, {a, b} and {d, e}, so 2 groups make 4 images; the near group
      // is a, b and c, hence the factor 3 below.
      EXPECT_EQ(counters.exact_duplicate_images, 2 * c.exact_groups);
      EXPECT_EQ(counters.near_duplicate_groups, c.near_groups);
      EXPECT_EQ(counters.near_duplicate_images, 3 * c.near_groups);
      // Each image of each group with its splits and whether it leaks, as
      // the page shows them.
      const auto& groups = follower.groups();
      // The details must match the groups one for one, because the page pairs them by position.
      ASSERT_EQ(follower.group_images().size(), groups.size());
      for (size_t g = 0; g < groups.size(); ++g) {
        const GroupImages& told = follower.group_images()[g];
        ASSERT_EQ(told.splits.size(), groups[g].images.size());
        for (size_t k = 0; k < told.splits.size(); ++k) {
          const std::string& name = groups[g].images[k];
          SCOPED_TRACE(name);
          // Looked up by the first letter of the image's name, from a to e.
          const char* const in[] = {"train, trainval", "trainval, val", "test",
                                    "val", "val"};
          EXPECT_EQ(told.splits[k], in[name[0] - 'a']);
          // b leaks in both searches, c only when near copies are looked for. a never does: it is
          // in train, the split that the others have their copy in.
          EXPECT_EQ(
              told.leaking[k],
              name == "b.jpg" ||
                  (c.kind == DuplicateSearch::Kind::kNear && name == "c.jpg"));
          // Each annotation has a single car, so no count follows the label.
          EXPECT_EQ(told.labels[k], "car");
        }
      }
    }
  }
}

// Covers no objects, a count of one left unsaid, labels put in byte order, and the empty label,
// which comes first and is written out as "(no label)".
TEST(LabelsText, EachLabelOnceWithItsCount) {
  const struct {
    std::vector<std::string> labels;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{"dog"}, "dog"},
      {{"dog", "cat", "dog", "dog"}, "cat, dog \u00d73"},
      {{"", "Zebra", ""}, "(no label) \u00d72, Zebra"},
  };
  for (const auto& c : cases) {
    std::vector<LabelledBox> objects;
    for (const std::string& label : c.labels)
      objects.push_back({label, 0, 0, 1, 1});
    EXPECT_EQ(labels_text(objects), c.text);
  }
}

// What note() was handed of each entry's image, by stem.
class ImageViewRecorder : public Follower {
 public:
  // Holds copies of the bytes and the hash instead of pointers, so that the test can compare them
  // after the run. The two flags record whether the view's pointers were set, apart from the
  // values.
  struct Seen {
    bool bytes = false;
    std::string image_bytes;
    bool hashed = false;
    uint64_t perceptual = 0;
  };
  std::unique_ptr<Notes> new_notes() const override {
    // The plain base class will do, as note() puts nothing into the notes.
    return std::make_unique<Notes>();
  }
  // Records straight into the shared map instead of handing on through follow(). Being const and
  // called from several workers, it needs the map mutable and a lock around it.
  Status note(const EntryView& entry, const Sample&, Notes*) const override {
    Seen seen;
    seen.bytes = entry.image_bytes != nullptr;
    if (seen.bytes) seen.image_bytes = *entry.image_bytes;
    seen.hashed = entry.perceptual_hash != nullptr;
    if (seen.hashed) seen.perceptual = *entry.perceptual_hash;
    // Taken only after the image's bytes are copied, so that workers wait just for the insertion.
    std::lock_guard<std::mutex> hold(mutex_);
    seen_[std::string(entry.stem)] = seen;
    return Status();
  }
  Status follow(const EntryView&, const Notes*) override { return Status(); }
  Status finish() override { return Status(); }
  // Reads without the lock, so it is for use once the run has ended.
  std::map<std::string, Seen> seen() const { return seen_; }

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::string, Seen> seen_;
};

// The decode check has already read the image, and for a near search it can also hash the picture
// it decoded. The cases settle when a follower finds these in the view and when it must read or
// hash for itself.
TEST_F(DuplicatesFollowerTest, TheDecodeCheckHandsOnItsBytesAndItsPicture) {
  add("a", "hills.jpg", "car", kCarBox);
  add("b", "hills_cmyk.jpg", "car", kCarBox);
  add("c", "hills.png", "car", kCarBox);
  const struct {
    const char* what;
    ImageCheck check;
    std::optional<DuplicateSearch> search;
    // `jpeg_hashed` is true for one case alone: a hash is handed on only when images are decoded
    // and the search is for near copies. The bytes are handed on whenever they are decoded, search
    // or not.
    bool bytes, jpeg_hashed;
  } cases[] = {
      {"decode, near", ImageCheck::kDecode,
       DuplicateSearch{DuplicateSearch::Kind::kNear, 8}, true, true},
      {"decode, exact", ImageCheck::kDecode,
       DuplicateSearch{DuplicateSearch::Kind::kExact, 8}, true, false},
      {"decode alone", ImageCheck::kDecode, std::nullopt, true, false},
      {"header, near", ImageCheck::kHeader,
       DuplicateSearch{DuplicateSearch::Kind::kNear, 8}, false, false},
      {"no check, near", ImageCheck::kNone,
       DuplicateSearch{DuplicateSearch::Kind::kNear, 8}, false, false},
  };
  for (const auto& c : cases) {
    for (unsigned workers : {0u, 3u}) {
      SCOPED_TRACE(std::string(c.what) + ", workers " +
                   std::to_string(workers));
      ImageViewRecorder recorder;
      RunOptions options;
      options.check_images = c.check;
      // The search is set in the options while the only follower is the recorder, so any hash it
      // sees was made by the run and not by a DuplicatesFollower.
      options.find_duplicates = c.search;
      options.followers = {&recorder};
      ASSERT_TRUE(run_with(options, workers).ok());
      const auto seen = recorder.seen();
      // All three entries must have been seen, whatever the check.
      ASSERT_EQ(seen.size(), 3u);
      // The three files hold an ordinary JPEG, a CMYK JPEG and a PNG. add() names all of them
      // .jpg, so the name does not tell the format.
      for (const auto& [stem, image] :
           {std::pair<std::string, std::string>{"a", "hills.jpg"},
            {"b", "hills_cmyk.jpg"},
            {"c", "hills.png"}}) {
        SCOPED_TRACE(stem);
        const ImageViewRecorder::Seen& got = seen.at(stem);
        const std::string bytes = testdata(image);
        EXPECT_EQ(got.bytes, c.bytes);
        if (got.bytes) {
          EXPECT_EQ(got.image_bytes, bytes);
        }
        // The PNG's decode check hands out no picture: its hash is the
        // follower's to make.
        EXPECT_EQ(got.hashed, c.jpeg_hashed && stem != "c");
        // Made from the file's bytes apart from the run, to hold the handed-on hash against. It
        // must succeed for the PNG as well, so a missing hash there does not come from a picture
        // that cannot be decoded.
        uint64_t expected = 0;
        ASSERT_TRUE(perceptual_hash_of_image(bytes, &expected));
        if (got.hashed) {
          EXPECT_EQ(got.perceptual, expected);
        }
      }
    }
  }
}

TEST_F(DuplicatesFollowerTest, HashesWhatTheViewHandsItInsteadOfTheFile) {
  // No image files: a follower that read them would fail each entry.
  DuplicatesFollower follower(RealDisk(), in() + "/JPEGImages",
                              {DuplicateSearch::Kind::kNear, 8}, 1, nullptr);
  const std::string same = "the same bytes", other = "other bytes",
                    third = "third bytes";
  // 0xF0F0 and 0xF0F3 differ in 2 bits, within the limit of 8. 0x0F0F differs from them in 16 and
  // 14 bits, so d stays alone. The bytes are plain text, so the hashes can only come from the
  // view.
  const struct {
    const char* image;
    const std::string* bytes;
    uint64_t perceptual;
  } entries[] = {{"a.jpg", &same, 0xF0F0},
                 {"b.jpg", &same, 0xF0F0},
                 {"c.jpg", &other, 0xF0F3},
                 {"d.jpg", &third, 0x0F0F}};
  // A sample without objects serves every entry, so no annotations can disagree.
  const Sample sample;
  for (size_t i = 0; i < std::size(entries); i++) {
    // Set up as the decode check would leave it, with both the bytes and the hash present, so that
    // note() has no need of the disk.
    EntryView view;
    view.index = i;
    view.image = entries[i].image;
    view.stem = std::string_view(entries[i].image).substr(0, 1);
    view.outcome = EntryOutcome::copied;
    view.image_bytes = entries[i].bytes;
    view.perceptual_hash = &entries[i].perceptual;
    // The order a run keeps: notes made, filled by note(), then read by follow(), with the entries
    // one after another.
    auto notes = follower.new_notes();
    ASSERT_TRUE(follower.note(view, sample, notes.get()).ok()) << i;
    ASSERT_TRUE(follower.follow(view, notes.get()).ok()) << i;
  }
  ASSERT_TRUE(follower.finish().ok());
  // a and b share their bytes; c's picture lies 2 bits from theirs, d's
  // far from all.
  const std::vector<DuplicateGroup>& groups = follower.groups();
  // Both groups begin with a.jpg, so this also pins that the exact group comes before the near
  // one. Only a, c and d are searched for near copies; b is listed as a's exact copy.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_TRUE(groups[0].exact);
  EXPECT_EQ(groups[0].images, (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_FALSE(groups[1].exact);
  EXPECT_EQ(groups[1].images,
            (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(groups[1].distance, 2);
}

TEST(FormatDuplicatesLineTest, CountsGroupsAndImagesOfEachKind) {
  // The values follow the order of the fields: exact, images, distance, conflict.
  DuplicateGroup exact{true, {"a.jpg", "b.jpg", "c.jpg"}, 0, {}};
  DuplicateGroup near{false, {"d.jpg", "e.jpg"}, 5, {}};
  const DuplicateSearch exact_only{DuplicateSearch::Kind::kExact, 8};
  const DuplicateSearch also_near{DuplicateSearch::Kind::kNear, 8};
  // Zero takes the plural, and an exact search leaves the near part out instead of counting 0.
  EXPECT_EQ(format_duplicates_line({}, exact_only),
            "duplicate images: 0 groups of exact copies (0 images)\n");
  EXPECT_EQ(format_duplicates_line({exact}, exact_only),
            "duplicate images: 1 group of exact copies (3 images)\n");
  // The two exact groups of 3 images add up to 6 though a near group stands between them. The near
  // part has the singular "group" beside the plural "images", so each word follows its own count.
  EXPECT_EQ(format_duplicates_line({exact, near, exact}, also_near),
            "duplicate images: 2 groups of exact copies (6 images), 1 group "
            "of near copies (2 images)\n");
}

}  // namespace
}  // namespace annosift
