/*
 * Checks the text of the stats tables character by character, along with the page section, the
 * split line and the cutting of labels. picture_of() turns short lists of objects into a
 * RunPicture through add(), so the tables are tested on counts the picture gathered itself. The
 * split and copy tables are set on the picture directly. A change to a width, a header or the
 * wording of the outcomes has to be matched in the expected strings here.
 */
#include "picture/stats_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/picture_objects.h"

namespace annosift {
namespace {

using Outcome = EntryOutcome;
using State = PictureObject::State;

// `n` objects of `label`, each kept or removed or changed for `reason`.
struct Objects {
  std::string label;
  State state;
  // The name of the removal reason or, for a changed object, of the change; not read for a kept
  // one.
  std::string reason;
  int n;
};

// Copied entries of all `objects`, up to 1000 objects each, then one entry
// of each of `more_entries`.
RunPicture picture_of(const std::vector<Objects>& objects,
                      const std::vector<Outcome>& more_entries = {}) {
  // One entry is filled, added and emptied again, so objects of different labels may share it. The
  // number of entries follows from the total alone: 1224 objects give two, of 1000 and 224.
  RunPicture picture;
  PictureEntry entry{Outcome::copied, "a.jpg", "", std::nullopt, {}, ""};
  for (const Objects& o : objects) {
    for (int i = 0; i < o.n; ++i) {
      PictureObject& object = entry.objects.emplace_back();
      object.label = o.label;
      object.state = o.state;
      // The two states look their names up in different sets: "invalid" is a reason, "clipped" a
      // change.
      if (o.state == State::removed) object.reason = reason_named(o.reason);
      if (o.state == State::changed) object.change = change_named(o.reason);
      if (entry.objects.size() == 1000) {
        picture.add(entry);
        entry.objects.clear();
      }
    }
  }
  // Adds the last, partly filled entry. Without objects nothing is added here, so picture_of({})
  // has 0 entries.
  if (!entry.objects.empty()) picture.add(entry);
  for (Outcome outcome : more_entries) {
    picture.add({outcome, "b.jpg", "", std::nullopt, {}, ""});
  }
  return picture;
}

TEST(FormatStatsTable, WritesOneRowPerLabelThenTheTotalAndTheOutcomes) {
  const State kept = State::kept, removed = State::removed;
  // Exactly 24 bytes, the longest label shown whole. The 25-byte one beside it in its case is cut
  // to 23 bytes and "…", which again takes 24 columns, so both rows line up.
  const std::string dog24 = "dog_with_a_long_name_24b";
  const struct {
    const char* name;
    RunPicture picture;
    std::string table;
  } cases[] = {
      {"no labels", picture_of({}),
       "label    read    kept changed\n"
       "-----------------------------\n"
       "total       0       0       0\n"
       "0 entries: 0 copied, 0 image missing, 0 all labels removed, 0 "
       "skipped\n"},
      {"no labels, some entries",
       picture_of({}, {Outcome::image_missing, Outcome::annotation_unusable,
                       Outcome::image_missing}),
       "label    read    kept changed\n"
       "-----------------------------\n"
       "total       0       0       0\n"
       "3 entries: 0 copied, 2 image missing, 0 all labels removed, 1 "
       "skipped\n"},
      {"copies dropped, told only when there are some",
       picture_of({}, {Outcome::duplicate_image, Outcome::duplicate_image}),
       "label    read    kept changed\n"
       "-----------------------------\n"
       "total       0       0       0\n"
       "2 entries: 0 copied, 0 image missing, 0 all labels removed, 0 "
       "skipped, 2 duplicates dropped\n"},
      // 1224 objects make two entries.
      {"two reasons, in byte order, the header over two lines",
       picture_of({{"person", kept, "", 1200},
                   {"dog", removed, "invalid", 3},
                   {"dog", kept, "", 12},
                   {"person", removed, "extreme_aspect", 7},
                   {"cat", State::changed, "clipped", 2}},
                  {Outcome::copied, Outcome::all_labels_removed}),
       "label     read    kept extreme invalid changed\n"
       "                        aspect\n"
       "cat          2       2       0       0       2\n"
       "dog         15      12       0       3       0\n"
       "person    1207    1200       7       0       0\n"
       "----------------------------------------------\n"
       "total     1224    1214       7       3       2\n"
       "4 entries: 3 copied, 0 image missing, 1 all labels removed, 0 "
       "skipped\n"},
      // Only a run with --keep-empty keeps entries without objects; their
      // removals count as those of any entry.
      {"entries kept without objects",
       picture_of(
           {{"dog", removed, "invalid", 2}},
           {Outcome::kept_empty, Outcome::kept_empty, Outcome::image_unusable}),
       "label    read    kept invalid changed\n"
       "dog         2       0       2       0\n"
       "-------------------------------------\n"
       "total       2       0       2       0\n"
       "4 entries: 1 copied, 0 image missing, 0 all labels removed, 2 kept "
       "empty, 1 skipped\n"},
      {"long labels, cut past 24 bytes",
       picture_of(
           {{dog24, kept, "", 1}, {"dog_with_a_long_name_25bx", kept, "", 2}}),
       "label                       read    kept changed\n"
       "dog_with_a_long_name_24b       1       1       0\n"
       "dog_with_a_long_name_25\u2026       2       2       0\n"
       "------------------------------------------------\n"
       "total                          3       3       0\n"
       "1 entries: 1 copied, 0 image missing, 0 all labels removed, 0 "
       "skipped\n"},
      // Entries of 1000 objects, the last one of 5.
      {"many reasons, large counts",
       picture_of({{"a", kept, "", 9999999},
                   {"b", removed, "invalid", 1},
                   {"b", removed, "extreme_aspect", 1},
                   {"b", removed, "too_small", 1},
                   {"b", removed, "outside", 1},
                   {"b", removed, "class", 1},
                   {"b", removed, "duplicate", 1}}),
       "label     read    kept   class duplicate extreme invalid outside     "
       "too changed\n"
       "                                          aspect                   "
       "small\n"
       "a      9999999 9999999       0         0       0       0       0    "
       "   0       0\n"
       "b            6       0       1         1       1       1       1    "
       "   1       0\n"
       "------------------------------------------------------------------"
       "--------------\n"
       "total 10000005 9999999       1         1       1       1       1    "
       "   1       0\n"
       "10001 entries: 10001 copied, 0 image missing, 0 all labels removed, "
       "0 skipped\n"},
  };
  // The case name is printed on failure, since the tables alone do not tell which case they belong
  // to.
  for (const auto& c : cases) {
    EXPECT_EQ(format_stats_table(c.picture), c.table) << c.name;
  }
}

// New split lists: the images holding each label per split after the
// outcomes, the same rows on the page, and the line after the summary.
TEST(FormatStatsTable, GivesTheLabelsPerSplitOfNewLists) {
  // No objects, so the main table has only its total row and the split table is seen on its own.
  // The values test the widths: "validation" needs 10 columns, 1234567 just fills the minimum of
  // 7, and "images" widens the label column to 6.
  RunPicture picture = picture_of({});
  LabelTable splits;
  splits.columns = {"train", "validation"};
  splits.labels["cat"] = {12, 3};
  splits.labels["dog"] = {1234567, 0};
  // Not the sum of the rows, which would be 12 + 1234567 = 1234579 for train: an image may hold
  // several labels, so the last row has to come from `images`.
  splits.images = {1234570, 3};
  picture.set_splits(splits);
  EXPECT_EQ(format_stats_table(picture),
            "label    read    kept changed\n"
            "-----------------------------\n"
            "total       0       0       0\n"
            "0 entries: 0 copied, 0 image missing, 0 all labels removed, 0 "
            "skipped\n"
            "images per split:\n"
            "label    train validation\n"
            "cat         12          3\n"
            "dog    1234567          0\n"
            "images 1234570          3\n");
  // The section takes the same table, but its cells are bare strings without padding, and the
  // "images" row comes last as in the text.
  const PageSection section =
      label_section(splits, "splits", "Labels per split", "");
  EXPECT_EQ(section.header,
            (std::vector<std::string>{"label", "train", "validation"}));
  EXPECT_EQ(section.rows, (std::vector<std::vector<std::string>>{
                              {"cat", "12", "3"},
                              {"dog", "1234567", "0"},
                              {"images", "1234570", "3"}}));
  EXPECT_EQ(format_split_line(splits),
            "split: 1234570 images in train, 3 in validation\n");
  // The images with copies come first, under their own title.
  LabelTable copies;
  // A header with a space stays on one line, as label tables do not split their headers; "exact
  // copies" makes its column 12 wide.
  copies.columns = {"exact copies", "dropped"};
  copies.labels["cat"] = {4, 2};
  copies.images = {5, 2};
  // Set after the splits, yet printed before them: the order is that of format_stats_table(), not
  // of the calls. The search string starts at "skipped" and ends at the title of the splits, so
  // nothing may stand between the two tables.
  picture.set_copies(copies);
  const std::string table = format_stats_table(picture);
  EXPECT_NE(table.find("skipped\n"
                       "images with copies:\n"
                       "label  exact copies dropped\n"
                       "cat               4       2\n"
                       "images            5       2\n"
                       "images per split:\n"),
            std::string::npos)
      << table;
  // A first count of 1 takes the singular; the 0 after it has no noun to agree with.
  splits.images = {1, 0};
  EXPECT_EQ(format_split_line(splits),
            "split: 1 image in train, 0 in validation\n");
}

// Columns of a line as a terminal shows them: one per UTF-8 character.
size_t columns_of(const std::string& line) {
  // Counted here apart from the code under test. Bytes would overstate a line with "é" or "…",
  // which take 2 and 3 bytes but one column.
  size_t columns = 0;
  for (unsigned char c : line) columns += (c & 0xc0) != 0x80;
  return columns;
}

// The widest line works out at 98 columns: 24 for the label, 10 for "duplicate" with its space,
// and 8 for each of the other eight columns.
TEST(FormatStatsTable, StaysWithinOneHundredColumns) {
  // Six reasons, 7-digit counts and labels of 24 bytes, some cut.
  std::vector<Objects> objects = {
      {std::string(24, 'w'), State::kept, "", 1},
      {std::string(40, 'x'), State::changed, "clipped", 1},
      {"\xc3\xa9t\xc3\xa9_" + std::string(30, 'y'), State::kept, "", 1},
  };
  for (const char* reason : {"invalid", "extreme_aspect", "too_small",
                             "outside", "class", "duplicate"}) {
    objects.push_back({"z", State::removed, reason, 1});
  }
  // Brings the objects read to 1000009: three from the list above, six removed ones and these.
  // That is the largest number of digits the minimum width of 7 holds.
  objects.push_back({std::string(24, 'v'), State::kept, "", 1000000});
  const RunPicture picture = picture_of(objects);
  const std::string table = format_stats_table(picture);
  // Makes sure the table really holds a 7-digit total; with smaller counts the limit below would
  // be tested on an easier table.
  ASSERT_NE(table.find(" 1000009 "), table.npos) << table;
  size_t start = 0;
  // Each line ends in '\n', the last one too, so the loop misses no text after the final newline.
  for (size_t end; (end = table.find('\n', start)) != table.npos;
       start = end + 1) {
    const std::string line = table.substr(start, end - start);
    EXPECT_LE(columns_of(line), 100u) << line;
  }
}

// The cases lie on both sides of the 24-byte limit and put byte 23, where the cut is first tried,
// at the start, the middle and the end of a character.
TEST(TableLabel, CutsLongLabelsOnACharacterBoundary) {
  const std::string e = "\xc3\xa9";        // é, 2 bytes
  const std::string cat = "\xe7\x8c\xab";  // 猫, 3 bytes
  const std::string ellipsis = "\u2026";
  // The digits count characters: e12 is 24 bytes, e13 is 26, cat7 is 21 and cat9 is 27.
  std::string e11, e12, e13, cat7, cat9;
  for (int i = 0; i < 13; ++i) {
    if (i < 11) e11 += e;
    if (i < 12) e12 += e;
    e13 += e;
  }
  for (int i = 0; i < 9; ++i) {
    if (i < 7) cat7 += cat;
    cat9 += cat;
  }
  const struct {
    std::string label, shown;
  } cases[] = {
      {"dog", "dog"},
      {"", "(no label)"},
      {std::string(24, 'a'), std::string(24, 'a')},
      {std::string(25, 'a'), std::string(23, 'a') + ellipsis},
      {std::string(1000, 'a'), std::string(23, 'a') + ellipsis},
      {e12, e12},                         // 24 bytes: whole
      {e13, e11 + ellipsis},              // not cut inside the 12th é
      {cat9, cat7 + ellipsis},            // 23 bytes end inside the 8th 猫
      {"a" + e13, "a" + e11 + ellipsis},  // 23 bytes: a and 11 é
      {"a\nb\tc\x1b[31m\x7f", "a?b?c?[31m?"},
  };
  // Compares whole strings, so a stray byte of a split character would fail the case too.
  for (const auto& c : cases) {
    EXPECT_EQ(table_label(c.label), c.shown) << c.label;
  }
}

}  // namespace
}  // namespace annosift
