#include "report/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace annosift {
namespace {

using Json = nlohmann::ordered_json;

// Parses one record, which must be a single line.
Json parse_record(const std::string& line) {
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  return Json::parse(line);
}

TEST(EntryRecord, HoldsTheEntryAndEveryRemovedObjectInOrder) {
  Removals removals;
  removals.objects = 5;
  RemovedObject thin;
  thin.position = 2;
  thin.has_label = true;
  thin.label = "dog \"big\"";
  thin.bounds[0] = " 0 ";
  thin.bounds[1] = "0";
  thin.bounds[2] = "0.99";
  thin.bounds[3] = "5";
  thin.height = 5;
  RemovedObject wide;
  wide.position = 4;
  wide.reason = RemovalReason::extreme_aspect;
  wide.bounds[0] = wide.bounds[1] = "0";
  wide.bounds[2] = "1e30";
  wide.bounds[3] = "1";
  wide.width = 1e30;
  wide.height = 1;
  removals.removed = {thin, wide};

  std::string out;
  append_entry_record(6, "a.b.xml", "a.b", EntryOutcome::copied, &removals, &out);
  const Json record = parse_record(out);
  EXPECT_EQ(record, Json::parse(R"({"type": "entry", "index": 7,
      "name": "a.b.xml", "stem": "a.b", "outcome": "copied", "objects": 5,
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

TEST(EntryRecord, AnUnreadAnnotationHasNoCounts) {
  for (EntryOutcome outcome : {EntryOutcome::image_missing,
                               EntryOutcome::all_labels_removed}) {
    std::string out;
    append_entry_record(0, "x", "x", outcome, nullptr, &out);
    const Json record = parse_record(out);
    EXPECT_EQ(record["outcome"], outcome == EntryOutcome::image_missing
                                     ? "image_missing"
                                     : "all_labels_removed");
    EXPECT_TRUE(record["objects"].is_null());
    EXPECT_TRUE(record["kept"].is_null());
    EXPECT_EQ(record["removed"], Json::array());
  }
}

TEST(EntryRecord, UndecodableNameBytesBecomeSurrogateEscapes) {
  std::string out;
  append_entry_record(0, "caf\xe9.xml", "caf\xe9", EntryOutcome::image_missing,
                      nullptr, &out);
  EXPECT_NE(out.find(R"("name": "caf\udce9.xml", "stem": "caf\udce9")"),
            std::string::npos)
      << out;
}

TEST(SummaryRecord, HoldsEveryCountInItsPlace) {
  std::string out;
  append_summary_record(
      RunCounters{.entries = 1, .copied = 2, .image_missing = 3,
                  .all_labels_removed = 4, .invalid_boxes = 5,
                  .invalid_files = 6, .extreme_boxes = 7,
                  .extreme_files = 18446744073709551615u},
      &out);
  EXPECT_EQ(parse_record(out).dump(),
            Json::parse(R"({"type": "summary", "entries": 1, "copied": 2,
                "image_missing": 3, "all_labels_removed": 4,
                "invalid_boxes": 5, "invalid_files": 6, "extreme_boxes": 7,
                "extreme_files": 18446744073709551615})")
                .dump());
}

TEST(ErrorRecord, GivesLineAndColumnOnlyForXmlErrors) {
  const struct {
    Status failure;
    size_t index;
    std::string json;
  } cases[] = {
      {Status::BadContent("in/Annotations/7.xml", "mismatched tag", 12, 5), 3,
       R"({"type": "error", "index": 3, "path": "in/Annotations/7.xml",
           "message": "mismatched tag", "line": 12, "column": 5})"},
      {Status::BadContent("in/Annotations/7.xml", "object 2: ymax: not a number: '12px'"), 1,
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
