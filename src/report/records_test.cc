/*
 * Checks the JSON lines that the report's append functions add to a string, one object and one
 * line feed per call. Each test fills the input structs by hand, appends to a local string and
 * compares the result. Parsed values are compared where content and key order matter, raw text
 * where the spelling matters: digits, escapes, spacing and trailing zeros. The functions add to
 * what the string already holds, so a test that reuses a string clears it first, and a test that
 * puts several records in one string compares raw text, because the parsing helper takes one line
 * only.
 */
#include "report/records.h"

#include <gtest/gtest.h>

#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace annosift {
namespace {

using Json = nlohmann::ordered_json;

// Parses one record, which must be a single line.
Json parse_record(const std::string& line) {
  // The first line feed must also be the last byte, so a missing line feed and a second record
  // both fail here. The check does not stop the test; text that is not valid JSON then makes the
  // parse throw, which fails the test too.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  return Json::parse(line);
}

// Two numbers in the record are derived: the 0-based index 6 is written as 7, and "kept" is the 5
// objects less the 2 removed, 3.
TEST(EntryRecord, HoldsTheEntryAndEveryRemovedObjectInOrder) {
  Removals removals;
  removals.objects = 5;
  // The reason and the width are left unset on purpose of the expected text: the record shows
  // their defaults, "invalid" and 0.
  RemovedObject thin;
  thin.position = 2;
  thin.has_label = true;
  thin.label = "dog \"big\"";
  // Bounds are held as text and must reach the record as strings, unchanged, with the spaces
  // around the 0. They are apart from the numeric width and height, which the record takes from
  // their own fields.
  thin.bounds[0] = " 0 ";
  thin.bounds[1] = "0";
  thin.bounds[2] = "0.99";
  thin.bounds[3] = "5";
  thin.height = 5;
  // No label is set here, so the record must say null, which differs from a label that is an empty
  // string.
  RemovedObject wide;
  wide.position = 4;
  wide.reason = RemovalReason::extreme_aspect;
  wide.bounds[0] = wide.bounds[1] = "0";
  wide.bounds[2] = "1e30";
  wide.bounds[3] = "1";
  // The double nearest to 1e30 is 1000000000000000019884624838656. The parsed comparison cannot
  // tell how the number was spelled, so the raw text is searched for these digits as well.
  wide.width = 1e30;
  wide.height = 1;
  removals.removed = {thin, wide};

  std::string out;
  // The entry's name, stem and image are passed separately; a stem with a dot in it, "a.b", must
  // come through whole.
  append_entry_record(6, "a.b.xml", "a.b", "a.b.png", EntryOutcome::copied,
                      &removals, &out);
  const Json record = parse_record(out);
  EXPECT_EQ(record, Json::parse(R"({"type": "entry", "index": 7,
      "name": "a.b.xml", "stem": "a.b", "image": "a.b.png",
      "outcome": "copied", "objects": 5,
      "kept": 3, "removed": [
        {"object": 2, "reason": "invalid", "label": "dog \"big\"",
         "xmin": " 0 ", "ymin": "0", "xmax": "0.99", "ymax": "5",
         "width": 0, "height": 5},
        {"object": 4, "reason": "extreme_aspect", "label": null,
         "xmin": "0", "ymin": "0", "xmax": "1e30", "ymax": "1",
         "width": 1e30, "height": 1}]})"));
  // The width is written as a whole number, digit for digit.
  EXPECT_NE(out.find("\"width\": 1000000000000000019884624838656, "),
            std::string::npos);
}

// A duplicate names the object it duplicates and their overlap, to three
// decimals; no other removal has these fields.
TEST(EntryRecord, ADuplicateNamesTheObjectItDuplicates) {
  Removals removals;
  removals.objects = 3;
  RemovedObject copy;
  copy.position = 3;
  copy.reason = RemovalReason::duplicate;
  copy.has_label = true;
  copy.label = "cat";
  // All four bounds get the same text, as this test looks only at the fields that follow them.
  for (std::string& bound : copy.bounds) bound = "1";
  copy.width = copy.height = 1;
  copy.duplicate_of = 1;
  // Three decimals turn 0.91666 into 0.917, so this value shows rounding; cutting it off would
  // give 0.916.
  copy.overlap = 0.91666;
  // A copy of the first removal, so it also has reason duplicate and names object 1; only the
  // position and the overlap differ.
  RemovedObject whole = copy;
  whole.position = 2;
  whole.overlap = 1;
  // The list is in order of position, 2 then 3, which puts the removal with overlap 0.917 at index
  // 1 for the checks on the parsed record.
  removals.removed = {whole, copy};
  std::string out;
  append_entry_record(0, "a.xml", "a", "a.jpg", EntryOutcome::copied, &removals,
                      &out);
  EXPECT_NE(out.find(R"("width": 1, "height": 1, "duplicate_of": 1, )"
                     R"("overlap": 0.917})"),
            std::string::npos)
      << out;
  // Needs the raw text: once parsed, 1.000 and 1 are the same number. The closing brace in the
  // pattern shows that the overlap is the last field of the removal.
  EXPECT_NE(out.find(R"("duplicate_of": 1, "overlap": 1.000})"),
            std::string::npos)
      << out;
  const Json record = parse_record(out);
  EXPECT_EQ(record["removed"][1]["duplicate_of"], 1);
  // The value read back is the rounded 0.917, not the 0.91666 that was put in.
  EXPECT_DOUBLE_EQ(record["removed"][1]["overlap"].get<double>(), 0.917);
}

// Changed objects still count as kept: of 6 objects 1 is removed and 2 are changed, and "kept" is
// 5.
TEST(EntryRecord, ListsEveryChangeAfterTheRemovals) {
  Removals removals;
  removals.objects = 6;
  RemovedObject outside;
  outside.position = 1;
  outside.reason = RemovalReason::outside;
  outside.has_label = true;
  outside.label = "cat";
  outside.bounds[0] = "700";
  outside.bounds[1] = "0";
  outside.bounds[2] = "800";
  outside.bounds[3] = "9";
  // Without a measurement the width and height must be null, not the 0 that an unset number would
  // give.
  outside.measured = false;
  removals.removed = {outside};
  ChangedObject clipped;
  clipped.position = 3;
  clipped.change = ChangeKind::clipped;
  // Bit k of the mask goes with index k of both arrays below. Bits 0 and 2 are set, so "-50" to
  // "0" and "9999" to "650" are written, and the empty strings at indexes 1 and 3 leave no ymin or
  // ymax in the record.
  clipped.bounds_moved = 0b0101;  // xmin and xmax
  clipped.bounds_from = {"-50", "", "9999", ""};
  clipped.bounds_to = {"0", "", "650", ""};
  // The kind of change is left at its default, which the record shows as "renamed". For a rename
  // "from" and "to" are plain strings, while for a clipped box they are objects keyed by bound.
  ChangedObject renamed;
  renamed.position = 5;
  // The trailing space is the whole difference between the two names, so it has to survive in the
  // record.
  renamed.from = "person ";
  renamed.to = "person";
  removals.changed = {clipped, renamed};

  std::string out;
  append_entry_record(0, "a.xml", "a", "a.jpg", EntryOutcome::copied, &removals,
                      &out);
  EXPECT_EQ(parse_record(out), Json::parse(R"({"type": "entry", "index": 1,
      "name": "a.xml", "stem": "a", "image": "a.jpg",
      "outcome": "copied", "objects": 6, "kept": 5, "removed": [
        {"object": 1, "reason": "outside", "label": "cat",
         "xmin": "700", "ymin": "0", "xmax": "800", "ymax": "9",
         "width": null, "height": null}],
      "changed": [
        {"object": 3, "change": "clipped", "from": {"xmin": "-50",
         "xmax": "9999"}, "to": {"xmin": "0", "xmax": "650"}},
        {"object": 5, "change": "renamed", "from": "person ",
         "to": "person"}]})"));

  // With no changes left the key "changed" must be absent, not an empty list. The removal stays in
  // place, so only the end of the record differs from the first one.
  removals.changed.clear();
  removals.unclipped = true;
  // Without this the second record would follow the first in the string and the single-line check
  // would fail.
  out.clear();
  append_entry_record(0, "a.xml", "a", "a.jpg", EntryOutcome::copied, &removals,
                      &out);
  const Json unclipped = parse_record(out);
  EXPECT_FALSE(unclipped.contains("changed"));
  EXPECT_EQ(unclipped["clip"], "no usable size");
  // The object keeps its keys in the order of the text, so the element before the end is the last
  // key written.
  EXPECT_EQ(std::prev(unclipped.end()).key(), "clip");
}

// Passing nullptr for the removals means that the objects were not counted. The counts must then
// be null, as 0 would claim that the annotation was read and found empty.
TEST(EntryRecord, AnUnreadAnnotationHasNoCounts) {
  for (EntryOutcome outcome :
       {EntryOutcome::image_missing, EntryOutcome::all_labels_removed}) {
    std::string out;
    // An empty image name is written as null; the second outcome has an image and keeps its name.
    append_entry_record(0, "x", "x",
                        outcome == EntryOutcome::image_missing ? "" : "x.jpg",
                        outcome, nullptr, &out);
    const Json record = parse_record(out);
    if (outcome == EntryOutcome::image_missing) {
      EXPECT_TRUE(record["image"].is_null());
    } else {
      EXPECT_EQ(record["image"], "x.jpg");
    }
    EXPECT_EQ(record["outcome"], outcome == EntryOutcome::image_missing
                                     ? "image_missing"
                                     : "all_labels_removed");
    EXPECT_TRUE(record["objects"].is_null());
    EXPECT_TRUE(record["kept"].is_null());
    // Unlike the two counts, "removed" is an empty array and not null, so its type is the same in
    // each record checked here.
    EXPECT_EQ(record["removed"], Json::array());
  }
}

TEST(EntryRecord, UndecodableNameBytesBecomeSurrogateEscapes) {
  std::string out;
  append_entry_record(0, "caf\xe9.xml", "caf\xe9", "",
                      EntryOutcome::image_missing, nullptr, &out);
  EXPECT_NE(out.find(R"("name": "caf\udce9.xml", "stem": "caf\udce9")"),
            std::string::npos)
      << out;
}

TEST(UnusableEntryRecord, HoldsTheEntryAndItsError) {
  // The first error has a position and the second has none, and "line" and "column" appear only
  // for the first. The message for ENOENT is the system's own text for that error number.
  const struct {
    Status error;
    std::string json;
  } cases[] = {
      {Status::BadContent("in/Annotations/b.xml", "mismatched tag", 3, 3),
       R"({"type": "entry", "index": 2, "name": "b.xml", "stem": "b",
           "image": "b.jpg", "outcome": "annotation_unusable",
           "objects": null, "kept": null, "removed": [],
           "error": {"path": "in/Annotations/b.xml",
                     "message": "mismatched tag", "line": 3, "column": 3}})"},
      {Status::IoError("in/Annotations/b.xml", ENOENT),
       R"({"type": "entry", "index": 2, "name": "b.xml", "stem": "b",
           "image": "b.jpg", "outcome": "annotation_unusable",
           "objects": null, "kept": null, "removed": [],
           "error": {"path": "in/Annotations/b.xml",
                     "message": "No such file or directory"}})"},
  };
  for (const auto& c : cases) {
    std::string out;
    // The outcome argument is left out here, and the expected records show its default,
    // "annotation_unusable". Index 1 is written as 2.
    append_unusable_entry_record(1, "b.xml", "b", "b.jpg", c.error, &out);
    // Comparing the dumps also compares the order of the keys, since this JSON type writes them in
    // the order in which they were read. The layout of the expected text, with its line breaks,
    // drops out.
    EXPECT_EQ(parse_record(out).dump(), Json::parse(c.json).dump()) << out;
  }
}

TEST(EntryRecord, EndsWithWhatTheImageCheckFound) {
  // One object and an empty list of removals, so both "objects" and "kept" are 1.
  Removals kept;
  kept.objects = 1;
  ImageFindings plain{
      .format = "jpeg", .width = 500, .height = 375, .orientation = 6};
  // The orientation is not given and must come out as null, while the first case has 6.
  ImageFindings png{.format = "png", .width = 24, .height = 16};
  // Only the declared height is set, so the declared width is null in "size_mismatch". The height
  // is the string "0", not a number, because it is held as text like the bounds.
  png.size_mismatch = true;
  png.declared_height = "0";
  png.size_fixed = true;
  const struct {
    // The table holds pointers to the two locals above, which have to live until the loop is done.
    const ImageFindings* findings;
    std::string json;
  } cases[] = {
      {&plain,
       R"({"type": "entry", "index": 1, "name": "a.xml", "stem": "a",
           "image": "a.jpg", "outcome": "copied", "objects": 1, "kept": 1,
           "removed": [], "image_info": {"format": "jpeg", "width": 500,
           "height": 375, "orientation": 6}})"},
      {&png,
       R"({"type": "entry", "index": 1, "name": "a.xml", "stem": "a",
           "image": "a.jpg", "outcome": "copied", "objects": 1, "kept": 1,
           "removed": [], "image_info": {"format": "png", "width": 24,
           "height": 16, "orientation": null},
           "size_mismatch": {"width": null, "height": "0"},
           "size_fixed": true})"},
  };
  for (const auto& c : cases) {
    std::string out;
    // The findings are an optional last argument; the calls in the tests above leave it out and
    // their records have no "image_info".
    append_entry_record(0, "a.xml", "a", "a.jpg", EntryOutcome::copied, &kept,
                        &out, c.findings);
    EXPECT_EQ(parse_record(out).dump(), Json::parse(c.json).dump()) << out;
  }
  // The keys keep their order: image_info after the removals' fields.
  std::string out;
  append_entry_record(0, "a.xml", "a", "a.jpg", EntryOutcome::copied, &kept,
                      &out, &png);
  EXPECT_LT(out.find("\"removed\""), out.find("\"image_info\""));
  EXPECT_LT(out.find("\"size_mismatch\""), out.find("\"size_fixed\""));
}

// The last argument replaces the default outcome, and the path in the error is then that of the
// image. The error is made without a line and column, so the record has neither.
TEST(UnusableEntryRecord, AnImageAtFaultHasItsOwnOutcome) {
  std::string out;
  append_unusable_entry_record(
      1, "b.xml", "b", "b.jpg",
      Status::BadContent("in/JPEGImages/b.jpg", "empty file"), &out,
      EntryOutcome::image_unusable);
  EXPECT_EQ(parse_record(out).dump(),
            Json::parse(R"({"type": "entry", "index": 2, "name": "b.xml",
                "stem": "b", "image": "b.jpg", "outcome": "image_unusable",
                "objects": null, "kept": null, "removed": [],
                "error": {"path": "in/JPEGImages/b.jpg",
                          "message": "empty file"}})")
                .dump());
}

TEST(DuplicateImagesRecord, TellsTheGroupAndAnyConflict) {
  std::string out;
  // The distance is written for an exact group too, as 0. With an empty list of differences the
  // record has neither "conflict" nor "differs". The stray byte in the second name is escaped as
  // in entry records.
  append_duplicate_images_record("exact", {"a.jpg", "b\xe9.jpg"}, 0, {}, &out);
  append_duplicate_images_record("near", {"c.png", "d.jpg", "e.jpg"}, 7, {},
                                 &out);
  // The list alone decides about the conflict: as it is not empty, "conflict" is true and
  // "differs" gives its items in the order passed.
  append_duplicate_images_record("exact", {"f.jpg", "g.jpg"}, 0,
                                 {"labels", "boxes"}, &out);
  // Three records share this string, so the text is compared whole. Each line feed is a separate
  // ordinary literal, because inside a raw literal \n would be a backslash and an n.
  EXPECT_EQ(out,
            R"({"type": "duplicate_images", "kind": "exact", )"
            R"("images": ["a.jpg", "b\udce9.jpg"], "distance": 0})"
            "\n"
            R"({"type": "duplicate_images", "kind": "near", )"
            R"("images": ["c.png", "d.jpg", "e.jpg"], "distance": 7})"
            "\n"
            R"({"type": "duplicate_images", "kind": "exact", )"
            R"("images": ["f.jpg", "g.jpg"], "distance": 0, "conflict": true, )"
            R"("differs": ["labels", "boxes"]})"
            "\n");
}

TEST(LeakRecord, NamesTheSplitsAndCountsTheImages) {
  std::string out;
  append_leak_record("train", {"test", "val"}, 8, &out);
  append_leak_record("v\xe9", {"a"}, 1, &out);
  EXPECT_EQ(out,
            R"({"type": "leak", "into": "train", "from": ["test", "val"], )"
            R"("images": 8})"
            "\n"
            R"({"type": "leak", "into": "v\udce9", "from": ["a"], "images": 1})"
            "\n");
}

TEST(DatasetRecord, NamesTheFormatAndTheLayoutEscaped) {
  std::string out;
  append_dataset_record("yolo", "data.yaml", &out);
  // The quote and the backslash each get a backslash in front, while the slash at the end stays as
  // it is.
  append_dataset_record("coco", "a\"b.json with \\img/", &out);
  EXPECT_EQ(
      out,
      R"({"type": "dataset", "format": "yolo", "layout": "data.yaml"})"
      "\n"
      R"({"type": "dataset", "format": "coco", "layout": "a\"b.json with \\img/"})"
      "\n");
}

TEST(OrphanImageRecord, NamesTheImage) {
  std::string out;
  // The extension is in capitals to show that the name is not folded to lower case.
  append_orphan_image_record("x.PNG", &out);
  EXPECT_EQ(out, R"({"type": "orphan_image", "name": "x.PNG"})"
                 "\n");
}

TEST(ImageSetRecord, HoldsThePathAndBothCounts) {
  // The second count is the largest 64-bit unsigned value. A count that passed through a double or
  // a signed type on its way to the text would come out different.
  std::string out;
  append_image_set_record("ImageSets/Main/dog_train.txt", 12,
                          18446744073709551615u, &out);
  EXPECT_EQ(parse_record(out).dump(), Json::parse(R"({"type": "image_set",
                "path": "ImageSets/Main/dog_train.txt", "lines": 12,
                "kept": 18446744073709551615})")
                                          .dump());
}

TEST(SummaryRecord, HoldsEveryCountInItsPlace) {
  std::string out;
  // Each count has a value of its own, so two that were swapped would show. The arrays are indexed
  // by removal reason: slot 0 gives 5 boxes in 6 files, slot 1 gives 7 boxes in the largest
  // possible number of files.
  append_summary_record(
      RunCounters{.entries = 1,
                  .copied = 2,
                  .image_missing = 3,
                  .all_labels_removed = 4,
                  // invalid, extreme_aspect
                  .removed_objects = {5, 7},
                  .removed_files = {6, 18446744073709551615u}},
      &out);
  EXPECT_EQ(parse_record(out).dump(),
            Json::parse(R"({"type": "summary", "entries": 1, "copied": 2,
                "image_missing": 3, "all_labels_removed": 4,
                "invalid_boxes": 5, "invalid_files": 6, "extreme_boxes": 7,
                "extreme_files": 18446744073709551615})")
                .dump());
  // In the record above "unusable" is 0 and left out; here it is 2 and adds a tenth key.
  out.clear();
  append_summary_record(RunCounters{.entries = 3, .copied = 1, .unusable = 2},
                        &out);
  const Json skipped = parse_record(out);
  EXPECT_EQ(skipped["entries"], 3);
  EXPECT_EQ(skipped["unusable"], 2);
  EXPECT_EQ(skipped.size(), 10u);  // type, the eight counts, unusable
}

TEST(SummaryRecord, AppendsTheCountsOfTheRepairsThatAreNotZero) {
  RunCounters counters{.entries = 4, .copied = 3, .unusable = 1};
  // The accessors return references into the arrays by reason, so the test can assign through
  // them.
  counters.removed(RemovalReason::class_name) = 12;
  counters.files_with(RemovalReason::class_name) = 2;
  counters.removed(RemovalReason::duplicate) = 1;
  counters.files_with(RemovalReason::duplicate) = 1;
  counters.changed_objects[index_of(ChangeKind::clipped)] = 7;
  counters.changed_files[index_of(ChangeKind::clipped)] = 3;
  counters.unclipped_files = 1;
  // Given as dog, then cat, but the record must list cat first.
  counters.other_classes = {{"dog", 2}, {"cat", 10}};
  std::string out;
  append_summary_record(counters, &out);
  // The eight basic counts are there even at 0. After them come only the repairs that are not 0:
  // the reasons and changes that did nothing, such as renamed, leave no key.
  EXPECT_EQ(out,
            R"({"type": "summary", "entries": 4, "copied": 3, )"
            R"("image_missing": 0, "all_labels_removed": 0, )"
            R"("invalid_boxes": 0, "invalid_files": 0, "extreme_boxes": 0, )"
            R"("extreme_files": 0, "unusable": 1, "class_boxes": 12, )"
            R"("class_files": 2, "duplicate_boxes": 1, "duplicate_files": 1, )"
            R"("clipped_boxes": 7, "clipped_files": 3, "unclipped_files": 1, )"
            R"("other_classes": {"cat": 10, "dog": 2}})"
            "\n");
}

// Under --keep-empty the summary record carries kept_empty, also at 0,
// after the counts always given; the entry record names the outcome.
TEST(SummaryRecord, GivesTheAnnotationsKeptWithoutObjectsUnderTheOption) {
  RunCounters counters{.entries = 2, .copied = 1, .all_labels_removed = 1};
  std::string without;
  // This record without the option is the baseline for the comparisons that follow.
  append_summary_record(counters, &without);
  EXPECT_FALSE(parse_record(without).contains("kept_empty"));
  counters.keep_empty_on = true;
  std::string kept;
  append_summary_record(counters, &kept);
  // The last two characters of a record are the closing brace and the line feed. With those cut
  // off, the two records must agree, so the option may only add to the end.
  EXPECT_EQ(kept.substr(0, without.size() - 2),
            without.substr(0, without.size() - 2));
  EXPECT_EQ(kept.substr(without.size() - 2), ", \"kept_empty\": 0}\n");
  counters.kept_empty = 3;
  // With both counts set, "kept_empty" has to come before "unusable", so the new key goes between
  // the basic counts and the optional ones.
  counters.unusable = 1;
  kept.clear();
  append_summary_record(counters, &kept);
  EXPECT_NE(kept.find(R"("extreme_files": 0, "kept_empty": 3, "unusable": 1)"),
            std::string::npos)
      << kept;

  Removals removals;
  removals.objects = 1;
  // The only object is removed, so "objects" is 1 and "kept" is 0, the state that the outcome
  // kept_empty stands for.
  RemovedObject thin;
  thin.position = 1;
  removals.removed = {thin};
  std::string entry;
  append_entry_record(0, "a.xml", "a", "a.jpg", EntryOutcome::kept_empty,
                      &removals, &entry);
  const Json record = parse_record(entry);
  EXPECT_EQ(record["outcome"], "kept_empty");
  EXPECT_EQ(record["objects"], 1);
  EXPECT_EQ(record["kept"], 0);
}

TEST(SummaryRecord, GivesTheImageCountsWhenImagesWereChecked) {
  RunCounters counters{.entries = 2, .copied = 2};
  std::string without;
  append_summary_record(counters, &without);
  // The flag, not the counts, brings the keys in: three of the four added below are 0.
  counters.images_checked_on = true;
  counters.images_checked = 2;
  std::string checked;
  append_summary_record(counters, &checked);
  EXPECT_EQ(checked.substr(0, without.size() - 2),
            without.substr(0, without.size() - 2));
  EXPECT_EQ(checked.substr(without.size() - 2),
            R"(, "images_checked": 2, "size_mismatches": 0, )"
            R"("format_mismatches": 0, "orphan_images": 0})"
            "\n");
  // This count stays out at 0 even with the check on, as the text above shows, so it needs a value
  // to appear.
  counters.images_unusable = 1;
  checked.clear();
  append_summary_record(counters, &checked);
  EXPECT_EQ(parse_record(checked)["images_unusable"], 1);
  // Not checked, a count that is not 0 still shows.
  counters = RunCounters{.format_mismatches = 3};
  checked.clear();
  append_summary_record(counters, &checked);
  EXPECT_EQ(parse_record(checked)["format_mismatches"], 3);
  EXPECT_FALSE(parse_record(checked).contains("images_checked"));
}

// Level 0 gives no group counts, level 1 the exact ones, level 2 the exact and the near ones,
// those at 0 included. The leaking images depend on their own count instead, so they can appear at
// level 0 and are left out of the exact search where none leak.
TEST(SummaryRecord, GivesTheDuplicateCountsOfTheSearchMade) {
  const struct {
    int searched;
    uint64_t leaking;
    std::string tail;
    bool dedupe = false;  // with one copy dropped
  } cases[] = {
      {0, 0, "}"},
      {0, 2, R"(, "leaking_images": 2})"},
      {1, 0, R"(, "exact_duplicate_groups": 1, "exact_duplicate_images": 2})"},
      {2, 3,
       R"(, "exact_duplicate_groups": 1, "exact_duplicate_images": 2, )"
       R"("near_duplicate_groups": 0, "near_duplicate_images": 0, )"
       R"("leaking_images": 3})"},
      {1, 0,
       R"(, "exact_duplicate_groups": 1, "exact_duplicate_images": 2, )"
       R"("duplicates_dropped": 1})",
       true},
  };
  // Each expected record is this one with its closing brace and line feed replaced by the tail of
  // the case.
  std::string without;
  append_summary_record(RunCounters{.entries = 2, .copied = 2}, &without);
  for (const auto& c : cases) {
    RunCounters counters{.entries = 2, .copied = 2};
    counters.duplicates_searched = c.searched;
    // The near counts are never set, so the level 2 case shows that a search that found no near
    // copies still reports its zeros.
    if (c.searched > 0) {
      counters.exact_duplicate_groups = 1;
      counters.exact_duplicate_images = 2;
    }
    counters.leaking_images = c.leaking;
    counters.dedupe_on = c.dedupe;
    counters.duplicates_dropped = c.dedupe ? 1 : 0;
    std::string record;
    append_summary_record(counters, &record);
    EXPECT_EQ(record, without.substr(0, without.size() - 2) + c.tail + "\n")
        << c.searched;
  }
}

// A set drops repeats while the counter does not, so the two sizes differ as soon as two counts
// share a name. The expected total counts every removal reason and every kind of change twice,
// once for objects and once for files; a new count must be added to that sum.
TEST(SummaryRecord, NamesEveryCountOnce) {
  std::set<std::string> names;
  size_t counts = 0;
  for_each_count(RunCounters(), [&](std::string_view name, uint64_t, bool) {
    names.emplace(name);
    ++counts;
  });
  EXPECT_EQ(names.size(), counts);
  // --keep-empty adds one, COCO's dropped records one, the image check
  // five, the search for duplicates five, dropping copies one, YOLO's
  // inputs three (backgrounds, orphan labels, polygon lines).
  EXPECT_EQ(counts, 5 + 1 + 2 * kReasonCount + 2 * kChangeCount + 1 + 1 + 5 +
                        5 + 1 + 3);
  // The classes are an object keyed by name and not a single number, so the walk over the counts
  // does not visit them.
  EXPECT_FALSE(names.contains("other_classes"));
}

// The index is written as given, 3 as 3, unlike the 0-based index of entry records, and 0 stands
// for a failure that belongs to no entry and becomes null.
TEST(ErrorRecord, GivesLineAndColumnOnlyForXmlErrors) {
  const struct {
    Status failure;
    size_t index;
    std::string json;
  } cases[] = {
      {Status::BadContent("in/Annotations/7.xml", "mismatched tag", 12, 5), 3,
       R"({"type": "error", "index": 3, "path": "in/Annotations/7.xml",
           "message": "mismatched tag", "line": 12, "column": 5})"},
      {Status::BadContent("in/Annotations/7.xml",
                          "object 2: ymax: not a number: '12px'"),
       1,
       R"({"type": "error", "index": 1, "path": "in/Annotations/7.xml",
           "message": "object 2: ymax: not a number: '12px'"})"},
      {Status::IoError("out/JPEGImages", EACCES), 0,
       R"({"type": "error", "index": null, "path": "out/JPEGImages",
           "message": "Permission denied"})"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_error_record(c.failure, c.index, &out);
    EXPECT_EQ(parse_record(out).dump(), Json::parse(c.json).dump()) << out;
  }
}

}  // namespace
}  // namespace annosift
