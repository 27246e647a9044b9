/*
 * Feeds small hand-made entries to a RunPicture and checks what it counts, which entries it keeps
 * to show and which it gives a size. Four helpers build objects and entries in memory, so no test
 * reads an image or an annotation. Each test makes its own RunPicture, adds entries in the order
 * that decides which are "the first", and then reads the result through the const accessors.
 * Histogram checks mostly ask bin_of() for the bin of a value, so they don't depend on how the
 * scale numbers its bins.
 */
#include "picture/run_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/picture_objects.h"

namespace annosift {
namespace {

using Outcome = EntryOutcome;
using State = PictureObject::State;

// The box starts at the origin, so w and h are also its xmax and ymax. The state stays at its
// default, kept.
PictureObject kept(std::string label, double w = 10, double h = 10) {
  PictureObject o;
  o.label = std::move(label);
  o.box = PictureObject::Box{0, 0, w, h};
  return o;
}

// The box starts at (5, 5), but RunPicture takes xmax - xmin and ymax - ymin, so w and h are still
// the sizes it counts. A w of 0 makes a box without width that is still present, unlike a box that
// could not be read.
PictureObject removed(std::string label, std::string_view reason, double w = 10,
                      double h = 10) {
  PictureObject o;
  o.label = std::move(label);
  o.box = PictureObject::Box{5, 5, 5 + w, 5 + h};
  o.state = State::removed;
  // The reason is looked up by its name, which need not match the enumerator: "class" gives
  // RemovalReason::class_name in a test below.
  o.reason = reason_named(reason);
  return o;
}

// Built on kept(), so a changed object has a 10 x 10 box and adds to the kept series of the
// histograms.
PictureObject changed(std::string label, std::string_view kind) {
  PictureObject o = kept(std::move(label));
  o.state = State::changed;
  o.change = change_named(kind);
  return o;
}

// The entry has a size of 100 x 80 and an empty source, so fill_sizes() passes over it unless a
// test resets the size and names a source.
PictureEntry entry(std::string image, std::vector<PictureObject> objects,
                   Outcome outcome = Outcome::copied) {
  // The values follow the order in which PictureEntry declares its members: outcome, image,
  // source, size, objects, error. Reordering the members means reordering these.
  return {
      outcome, std::move(image), "", PictureSize{100, 80}, std::move(objects),
      ""};
}

using Removed = std::map<RemovalReason, uint64_t, ByName>;

TEST(RunPicture, CountsEachLabelsObjectsByWhatBecameOfThem) {
  RunPicture picture;
  picture.add(entry("a.jpg", {kept("dog"), removed("dog", "invalid"),
                              removed("cat", "invalid"), kept("cat")}));
  picture.add(entry("b.jpg", {removed("dog", "too_small"),
                              changed("dog", "clipped"), kept("")}));
  picture.add(entry("c.jpg", {removed("Zebra", "invalid")},
                    Outcome::all_labels_removed));

  const auto& labels = picture.labels();
  // Byte order: "" first, upper case before lower case.
  std::vector<std::string> names;
  for (const auto& [label, counts] : labels) names.push_back(label);
  EXPECT_EQ(names, (std::vector<std::string>{"", "Zebra", "cat", "dog"}));

  // The four dogs are one kept and one removed as invalid in a.jpg, and one removed as too_small
  // and one clipped in b.jpg. The clipped one adds to both kept and changed, hence 2 kept and 1
  // changed.
  const LabelCounts& dog = labels.at("dog");
  // read = kept + removed, the changed one a part of kept.
  EXPECT_EQ(dog.read, 4u);
  EXPECT_EQ(dog.kept, 2u);
  EXPECT_EQ(dog.changed, 1u);
  // Comparing the whole map also fails on a reason listed with a count of 0, which LabelCounts
  // rules out.
  EXPECT_EQ(dog.removed, (Removed{{RemovalReason::invalid, 1},
                                  {RemovalReason::too_small, 1}}));
  const LabelCounts& cat = labels.at("cat");
  EXPECT_EQ(cat.read, 2u);
  EXPECT_EQ(cat.kept, 1u);
  EXPECT_EQ(cat.changed, 0u);
  EXPECT_EQ(cat.removed.size(), 1u);
  EXPECT_EQ(labels.at("").read, 1u);
  EXPECT_EQ(labels.at("").kept, 1u);
  // A label keeps its row even when none of its objects was kept.
  EXPECT_EQ(labels.at("Zebra").removed.at(RemovalReason::invalid), 1u);
}

TEST(RunPicture, CountsEntriesByOutcome) {
  RunPicture picture;
  const Outcome outcomes[] = {Outcome::copied,
                              Outcome::copied,
                              Outcome::image_missing,
                              Outcome::copied,
                              Outcome::annotation_unusable,
                              Outcome::all_labels_removed};
  for (Outcome outcome : outcomes) picture.add(entry("x.jpg", {}, outcome));
  EXPECT_EQ(picture.entries(), 6u);
  EXPECT_EQ(picture.outcome_count(Outcome::copied), 3u);
  EXPECT_EQ(picture.outcome_count(Outcome::image_missing), 1u);
  EXPECT_EQ(picture.outcome_count(Outcome::all_labels_removed), 1u);
  // Only annotation_unusable and image_unusable add to this count, so the entry with image_missing
  // is left out and the result is 1.
  EXPECT_EQ(picture.skipped_count(), 1u);
}

TEST(RunPicture, ListsTheFirstSkippedEntriesAndCountsTheirObjectsNowhere) {
  RunPicture picture;
  // Five more than the cap are fed, s0.jpg to s104.jpg, so the list must end at s99.jpg while the
  // count reaches 105.
  for (size_t i = 0; i < RunPicture::kSkippedShown + 5; ++i) {
    PictureEntry skipped =
        entry("s" + std::to_string(i) + ".jpg", {removed("dog", "invalid")},
              Outcome::annotation_unusable);
    skipped.error = "bad " + std::to_string(i);
    picture.add(skipped);
  }
  EXPECT_EQ(picture.skipped_count(), RunPicture::kSkippedShown + 5);
  ASSERT_EQ(picture.skipped().size(), RunPicture::kSkippedShown);
  EXPECT_EQ(picture.skipped()[0].image, "s0.jpg");
  EXPECT_EQ(picture.skipped()[0].error, "bad 0");
  EXPECT_EQ(picture.skipped().back().image, "s99.jpg");
  // Each skipped entry carried a removed dog. It shows up neither here nor in the galleries
  // because add() returns before it looks at the objects.
  EXPECT_TRUE(picture.labels().empty());
  EXPECT_TRUE(picture.removed().empty());
  EXPECT_EQ(picture.widths().count(0, Histogram::removed), 0u);
}

TEST(RunPicture, ShowsTheFirstEntriesOfEachReasonAndCountsTheRest) {
  RunPicture picture;
  // 34 entries for a gallery that shows 24: the last 10 are only counted.
  const size_t fed = RunPicture::kGalleryEntries + 10;
  for (size_t i = 0; i < fed; ++i) {
    // Two objects of one reason make the entry count once.
    picture.add(entry(
        std::to_string(i) + ".jpg",
        {kept("cat"), removed("dog", "invalid"), removed("cat", "invalid")}));
  }
  picture.add(entry("only-kept.jpg", {kept("cat")}));
  ASSERT_EQ(picture.removed().size(), 1u);
  const Gallery& invalid = picture.removed().at(RemovalReason::invalid);
  // 34 and not 68: the second invalid object of an entry finds its reason already met and is
  // passed over.
  EXPECT_EQ(invalid.entries, fed);
  ASSERT_EQ(invalid.shown.size(), RunPicture::kGalleryEntries);
  for (size_t i = 0; i < invalid.shown.size(); ++i) {
    EXPECT_EQ(invalid.shown[i]->image, std::to_string(i) + ".jpg");
  }
  // Each shown entry keeps all its objects, the kept one too.
  ASSERT_EQ(invalid.shown[0]->objects.size(), 3u);
  EXPECT_EQ(invalid.shown[0]->objects[0].state, State::kept);
  EXPECT_EQ(invalid.shown[0]->size->width, 100);
  EXPECT_TRUE(picture.changed().empty());
}

TEST(RunPicture, KeepsAGalleryPerReasonAndPerKindOfChange) {
  RunPicture picture;
  picture.add(entry("a.jpg", {removed("dog", "too_small"), kept("cat")}));
  // One entry for three galleries: clipped, outside and renamed.
  picture.add(
      entry("b.jpg", {changed("dog", "clipped"), removed("dog", "outside"),
                      changed("cat", "renamed")}));
  picture.add(entry("c.jpg", {changed("dog", "clipped")}));

  ASSERT_EQ(picture.removed().size(), 2u);
  EXPECT_EQ(picture.removed().at(RemovalReason::too_small).entries, 1u);
  EXPECT_EQ(picture.removed().at(RemovalReason::outside).entries, 1u);
  // In byte order of the names, as the columns are.
  EXPECT_EQ(picture.removed().begin()->first, RemovalReason::outside);
  ASSERT_EQ(picture.changed().size(), 2u);
  EXPECT_EQ(picture.changed().begin()->first, ChangeKind::clipped);
  const Gallery& clipped = picture.changed().at(ChangeKind::clipped);
  EXPECT_EQ(clipped.entries, 2u);
  ASSERT_EQ(clipped.shown.size(), 2u);
  EXPECT_EQ(clipped.shown[0]->image, "b.jpg");
  EXPECT_EQ(clipped.shown[1]->image, "c.jpg");
  // An entry in several galleries is one copy.
  EXPECT_EQ(picture.removed().at(RemovalReason::outside).shown[0],
            clipped.shown[0]);
  // Comparing shared pointers compares addresses, so two separate copies with equal contents would
  // fail here.
  EXPECT_EQ(picture.changed().at(ChangeKind::renamed).shown[0],
            clipped.shown[0]);
}

TEST(RunPicture, DrawsBoxSizesKeptAgainstRemoved) {
  RunPicture picture;
  // Widths are 10 and 10 for the kept series, 300 and 0 for the removed one. The aspect ratios are
  // 10/40 = 0.25, 10/10 = 1 and 300/1 = 300; the last box has none.
  picture.add(entry("a.jpg", {kept("cat", 10, 40), changed("cat", "clipped"),
                              removed("dog", "extreme_aspect", 300, 1),
                              removed("dog", "invalid", 0, 6)}));
  PictureObject unread = kept("cat");
  // The object still counts under its label, but count_objects() adds it to no box histogram.
  unread.box.reset();
  picture.add(entry("b.jpg", {unread}));

  const Histogram& widths = picture.widths();
  const Histogram& heights = picture.heights();
  EXPECT_EQ(widths.count(widths.bin_of(10), Histogram::kept), 2u);
  EXPECT_EQ(widths.count(widths.bin_of(300), Histogram::removed), 1u);
  EXPECT_EQ(widths.count(0, Histogram::removed), 1u);  // width 0
  EXPECT_EQ(heights.count(heights.bin_of(40), Histogram::kept), 1u);
  EXPECT_EQ(heights.count(heights.bin_of(1), Histogram::removed), 1u);
  // Summed over all bins, so that an object without a box is noticed whichever bin it might land
  // in.
  uint64_t widths_kept = 0;
  for (size_t bin = 0; bin < widths.bins(); ++bin) {
    widths_kept += widths.count(bin, Histogram::kept);
  }
  EXPECT_EQ(widths_kept, 2u) << "an object without a box has no width";

  // A box of no width has no aspect ratio.
  const Histogram& aspects = picture.aspects();
  EXPECT_EQ(aspects.count(aspects.bin_of(0.25), Histogram::kept), 1u);
  EXPECT_EQ(aspects.count(aspects.bin_of(1), Histogram::kept), 1u);
  // 300 lies beyond 64, where the aspect scale ends, but the box must still be counted.
  EXPECT_EQ(aspects.count(aspects.bin_of(300), Histogram::removed), 1u);
  // Two boxes were removed but only one ratio is expected, since dividing by the height is not
  // enough: count_box() also asks for a width above zero.
  uint64_t aspects_removed = 0;
  for (size_t bin = 0; bin < aspects.bins(); ++bin) {
    aspects_removed += aspects.count(bin, Histogram::removed);
  }
  EXPECT_EQ(aspects_removed, 1u);
}

TEST(RunPicture, CountsObjectsPerCleanedEntry) {
  RunPicture picture;
  // Three objects less one removed gives 2 kept, so this entry adds to bin 2 of the kept series
  // and bin 1 of the removed one.
  picture.add(entry("a.jpg", {kept("cat"), changed("cat", "clipped"),
                              removed("cat", "invalid")}));
  picture.add(
      entry("b.jpg", {removed("cat", "invalid")}, Outcome::all_labels_removed));
  // Entries not cleaned count in no bin.
  picture.add(entry("c.jpg", {kept("cat")}, Outcome::image_missing));
  picture.add(entry("d.jpg", {}, Outcome::annotation_unusable));

  const Histogram& per_entry = picture.objects_per_entry();
  const uint64_t kept_bins[] = {1, 0, 1};     // b.jpg: 0, a.jpg: 2
  const uint64_t removed_bins[] = {0, 2, 0};  // 1 each
  for (size_t bin = 0; bin < 3; ++bin) {
    EXPECT_EQ(per_entry.count(bin, Histogram::kept), kept_bins[bin]) << bin;
    EXPECT_EQ(per_entry.count(bin, Histogram::removed), removed_bins[bin])
        << bin;
  }
  for (size_t bin = 3; bin < per_entry.bins(); ++bin) {
    EXPECT_EQ(per_entry.count(bin, Histogram::kept), 0u) << bin;
  }
}

// Entries that lost nothing count as 0 kept objects or more, never as 0
// removed: the removed half holds only entries that lost some.
TEST(RunPicture, EntriesThatLostNothingAreNoRemovedBar) {
  RunPicture picture;
  for (int i = 0; i < 5; ++i) picture.add(entry("a.jpg", {kept("cat")}));
  picture.add(entry("b.jpg", {kept("cat"), changed("cat", "clipped")}));
  const Histogram& per_entry = picture.objects_per_entry();
  EXPECT_EQ(per_entry.count(1, Histogram::kept), 5u);
  EXPECT_EQ(per_entry.count(2, Histogram::kept), 1u);
  // Starts at bin 0, where the six entries would land if a removed count of 0 were added.
  for (size_t bin = 0; bin < per_entry.bins(); ++bin) {
    EXPECT_EQ(per_entry.count(bin, Histogram::removed), 0u) << bin;
  }
}

// The sample of entries kept as they were: copied with nothing removed or
// changed, spread evenly from the first to the last.
TEST(RunPicture, SamplesTheEntriesKeptAsTheyWereEvenly) {
  const struct {
    size_t fed;
    // The sample is thinned when an entry due to join finds 12 already shown. With 13 fed, index
    // 12 leaves 0, 2, ... 10 in place, doubles the stride to 2 and joins them, making 7. With 24
    // fed the even indices fill the sample to 12 again, and index 24 of the 25 raises the stride
    // to 4. With 100 fed the stride has doubled at 12, 24, 48 and 96, which leaves 0, 16, ... 96.
    size_t stride;  // of the entries shown
  } cases[] = {{1, 1}, {12, 1}, {13, 2}, {24, 2}, {25, 4}, {100, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fed);
    RunPicture picture;
    for (size_t i = 0; i < c.fed; ++i) {
      const std::string name = std::to_string(i) + ".jpg";
      picture.add(entry(name, {kept("cat"), kept("dog")}));
      // None of these is kept as it was.
      picture.add(entry("r" + name, {kept("cat"), removed("dog", "invalid")}));
      picture.add(entry("c" + name, {changed("cat", "clipped")}));
      // Its only object is kept, but the outcome is not copied, so it takes no index in the sample
      // and doesn't shift the stride.
      picture.add(entry("m" + name, {kept("cat")}, Outcome::image_missing));
    }
    const Gallery& sample = picture.kept();
    EXPECT_EQ(sample.entries, c.fed);
    std::vector<std::string> shown, expected;
    for (const auto& e : sample.shown) shown.push_back(e->image);
    for (size_t i = 0; i < c.fed; i += c.stride) {
      expected.push_back(std::to_string(i) + ".jpg");
    }
    EXPECT_EQ(shown, expected);
    EXPECT_LE(shown.size(), RunPicture::kKeptShown);
  }
}

// Only the entries shown are sized, each once however many galleries show
// it; those with a size or no image are left as they are.
TEST(RunPicture, SizesOnlyTheEntriesShownWithoutASize) {
  RunPicture picture;
  // Stands in two galleries, invalid and clipped, yet must be asked about once.
  PictureEntry both =
      entry("both.jpg", {removed("cat", "invalid"), changed("cat", "clipped")});
  both.size.reset();
  both.source = "in/both.jpg";
  picture.add(both);
  PictureEntry sized = entry("sized.jpg", {removed("cat", "invalid")});
  sized.source = "in/sized.jpg";
  picture.add(sized);
  PictureEntry kept_one = entry("kept.jpg", {kept("cat")});
  kept_one.size.reset();
  kept_one.source = "in/kept.jpg";
  picture.add(kept_one);
  // entry() already leaves the source empty, and that is what makes fill_sizes() pass over it.
  PictureEntry no_image = entry("", {removed("cat", "invalid")});
  no_image.size.reset();
  picture.add(no_image);
  // Three of these come past the gallery's cap: never shown, never sized.
  for (size_t i = 0; i < RunPicture::kGalleryEntries; ++i) {
    // The invalid gallery already holds three entries, so 21 of these 24 are shown. They share a
    // source but are separate copies, and fill_sizes() remembers sizes by copy, so it asks for
    // each one.
    PictureEntry more = entry("more.jpg", {removed("cat", "invalid")});
    more.size.reset();
    more.source = "in/more.jpg";
    picture.add(more);
  }
  std::vector<std::string> asked;
  picture.fill_sizes([&](const PictureEntry& e) -> std::optional<PictureSize> {
    asked.push_back(e.source);
    if (e.source == "in/kept.jpg") return std::nullopt;  // not an image
    return PictureSize{16, 24};
  });
  // Sorted because the order in which the galleries are visited is not what is tested. The
  // expected list is in the same order: both, kept, then the 21 more.
  std::sort(asked.begin(), asked.end());
  std::vector<std::string> expected(RunPicture::kGalleryEntries - 3,
                                    "in/more.jpg");
  expected.insert(expected.begin(), {"in/both.jpg", "in/kept.jpg"});
  EXPECT_EQ(asked, expected);
  const Gallery& invalid = picture.removed().at(RemovalReason::invalid);
  ASSERT_TRUE(invalid.shown[0]->size.has_value());
  EXPECT_EQ(invalid.shown[0]->size->width, 16);
  EXPECT_EQ(invalid.shown[0]->size->height, 24);
  EXPECT_EQ(invalid.shown[1]->size->width, 100);  // as declared
  EXPECT_FALSE(invalid.shown[2]->size.has_value());
  // One copy still, shared by both galleries.
  EXPECT_EQ(picture.changed().at(ChangeKind::clipped).shown[0],
            invalid.shown[0]);
  // The callback found no size for this one, so it stays without.
  EXPECT_FALSE(picture.kept().shown[0]->size.has_value());
}

TEST(RunPicture, KeepsTheFirstGroupsOfDuplicatesAndCountsAll) {
  RunPicture picture;
  std::vector<PictureGroup> groups(RunPicture::kGroupsShown + 3);
  // Numbers the groups by their distance, so the last one kept can be told: 23, of 27 groups
  // given.
  for (size_t i = 0; i < groups.size(); ++i) groups[i].distance = int(i);
  picture.set_groups(groups);
  EXPECT_EQ(picture.group_count(), RunPicture::kGroupsShown + 3);
  ASSERT_EQ(picture.groups().size(), RunPicture::kGroupsShown);
  EXPECT_EQ(picture.groups().back().distance,
            int(RunPicture::kGroupsShown) - 1);
}

// An entry kept without objects (--keep-empty) was cleaned: its objects
// count per label and per entry, and it counts as its own outcome.
TEST(RunPicture, CountsAnEntryKeptWithoutObjectsAsCleaned) {
  RunPicture picture;
  // Both objects were removed, so the entry adds to bin 0 of the kept series and bin 2 of the
  // removed one.
  picture.add(entry("a.jpg",
                    {removed("cat", "invalid"), removed("dog", "class")},
                    Outcome::kept_empty));
  picture.add(entry("b.jpg", {}, Outcome::kept_empty));
  EXPECT_EQ(picture.outcome_count(Outcome::kept_empty), 2u);
  EXPECT_EQ(picture.outcome_count(Outcome::all_labels_removed), 0u);
  EXPECT_EQ(picture.labels().at("cat").read, 1u);
  EXPECT_EQ(picture.labels().at("dog").removed.at(RemovalReason::class_name),
            1u);
  const Histogram& per_entry = picture.objects_per_entry();
  EXPECT_EQ(per_entry.count(0, Histogram::kept), 2u);
  // b.jpg lost nothing: no removed bar.
  EXPECT_EQ(per_entry.count(0, Histogram::removed), 0u);
  EXPECT_EQ(per_entry.count(2, Histogram::removed), 1u);  // a.jpg
}

TEST(RunPicture, KeepsTheRunsError) {
  RunPicture picture;
  EXPECT_EQ(picture.error(), "");
  picture.set_error("out/Annotations: No space left on device");
  EXPECT_EQ(picture.error(), "out/Annotations: No space left on device");
}

}  // namespace
}  // namespace annosift
