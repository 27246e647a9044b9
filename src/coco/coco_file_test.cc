/*
 * Exercises reading, judging and rewriting of COCO instances files held in strings. A test usually
 * parses a text with read(), marks the records that go with judge_coco_file(), then compares the
 * rewritten text from cleaned(), or the per-record result from outcome(), with what it expects.
 * The parsed file holds byte offsets rather than the bytes themselves, so the writer must be given
 * the same text that was read. A source can be run through only once, so each pass builds its own.
 * The last test repeats the whole round trip on randomly changed inputs.
 */
#include "coco/coco_file.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace annosift {
namespace {

// A source that hands `text` out `chunk` bytes at a time, so that every
// value crosses a chunk's end somewhere.
ByteSource string_source(const std::string& text, size_t chunk = 7) {
  // The position sits behind a shared pointer because std::function needs a copyable callable:
  // copies of one source then advance together instead of each starting again at byte 0. The text
  // itself is captured by reference, so the string must outlive the source.
  auto at = std::make_shared<size_t>(0);
  return [&text, chunk, at](char* buffer, size_t capacity, size_t* got) {
    *got = std::min({chunk, capacity, text.size() - *at});
    // Once the position reaches the end of the text, the minimum above is 0, so nothing is copied
    // and the caller sees the end of the file. A chunk of 0 would look the same, so callers pass
    // at least 1.
    std::copy_n(text.data() + *at, *got, buffer);
    *at += *got;
    return Status();
  };
}

// Collects what the writer emits in `text`, in the order of the calls. Its write() reports success
// each time, so a failed write in these tests comes from the source side.
class StringSink : public ExportSink {
 public:
  Status write(std::string_view bytes) override {
    text.append(bytes);
    return Status();
  }
  std::string text;
};

// Reads `text` in the default small chunks and fails the test when the reader refuses it. The
// check is an EXPECT because gtest's ASSERT macros need a function returning void; after a failure
// the file is still returned, perhaps partly filled.
CocoFile read(const std::string& text) {
  CocoFile file;
  const Status s =
      read_coco_file(string_source(text), "in/instances.json", &file);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return file;
}

// Runs the writer over a fresh source of `text`, which must be the very text `file` was read from:
// the spans in `file` are offsets into it. Edits made to `file` between reading and this call, by
// the judge or by the test, decide what changes.
std::string cleaned(const CocoFile& file, const std::string& text,
                    bool keep_empty = false) {
  StringSink sink;
  const Status s = write_cleaned_coco(file, keep_empty, string_source(text),
                                      "in/instances.json", sink);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return sink.text;
}

// Boils an annotation down to one word. The order matters: a fault found while reading comes
// before a reason set by the judge, and only a record with neither can be "clipped" or "kept".
std::string outcome(const CocoAnnotation& a) {
  if (a.fault) return std::string(coco_fault_name(*a.fault));
  if (a.removed) return std::string(removal_reason_name(*a.removed));
  return a.new_box ? "clipped" : "kept";
}

// One image of 200 by 100 (id 1) and one category (id 3); each line is one
// annotation and what becomes of it.
TEST(CocoFile, EachAnnotationJudged) {
  // The values sit close to the limits they test. 1e0 equals 1 but is written with an exponent,
  // and 99999999999999999999 does not fit in 64 bits, so neither counts as an integer id. The
  // "bbox" inside "extra" must not be taken for the record's own. On the 200 wide image, x 180
  // plus width 30 ends at 210 and is outside, while 170 plus 30.0001 ends only 0.0001 past the
  // edge and is kept.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [10, 10, 50, 40]})",
       "kept"},
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [10, 10, 50, 40.5],
           "segmentation": [[1, 2, 3, 4]], "area": 7, "extra": {"bbox": 1}})",
       "kept"},
      {R"({"image_id": 1, "category_id": 3, "bbox": [10, 10, 50, 40]})",
       "malformed"},
      {R"({"id": "1", "image_id": 1, "category_id": 3, "bbox": [1, 1, 5, 5]})",
       "malformed"},
      {R"({"id": 1, "image_id": 1.5, "category_id": 3, "bbox": [1, 1, 5, 5]})",
       "malformed"},
      {R"({"id": 1, "image_id": 1, "bbox": [1, 1, 5, 5]})", "malformed"},
      {R"({"id": 1e0, "image_id": 1, "category_id": 3, "bbox": [1, 1, 5, 5]})",
       "malformed"},
      {R"({"id": 99999999999999999999, "image_id": 1, "category_id": 3,
           "bbox": [1, 1, 5, 5]})",
       "malformed"},
      {R"({"id": 1, "image_id": 2, "category_id": 3, "bbox": [1, 1, 5, 5]})",
       "unknown_image"},
      {R"({"id": 1, "image_id": 1, "category_id": 4, "bbox": [1, 1, 5, 5]})",
       "unknown_category"},
      {R"({"id": 1, "image_id": 1, "category_id": 3})", "bbox"},
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [1, 1, 5]})",
       "bbox"},
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [1, 1, 5, 5, 5]})",
       "bbox"},
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [1, 1, "5", 5]})",
       "bbox"},
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [1, NaN, 5, 5]})",
       "bbox"},
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [1, 1, Infinity, 5]})",
       "bbox"},
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [[1, 1, 5, 5]]})",
       "bbox"},
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": {"x": 1}})",
       "bbox"},
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [1, 1, -5, 5]})",
       "negative_size"},
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [1, 1, 0.5, 5]})",
       "invalid"},
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [1, 1, 60, 5]})",
       "extreme_aspect"},
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [180, 1, 30, 5]})",
       "outside"},
      {R"({"id": 1, "image_id": 1, "category_id": 3, "bbox": [170, 1, 30.0001, 10]})",
       "kept"},
  };
  for (const auto& [record, expected] : cases) {
    // Each record gets a file of its own, so the id 1 that most cases share cannot turn into a
    // duplicate_id.
    const std::string text =
        std::string(R"({"images": [{"id": 1, "file_name": "a.jpg", "width": 200,
          "height": 100}], "categories": [{"id": 3, "name": "cat"}],
          "annotations": [)") +
        record + "]}";
    CocoFile file = read(text);
    judge_coco_file(&file, RuleOptions());
    // A record with a fault still stays in the vector, so exactly one entry is expected even for
    // the malformed cases. ASSERT stops here otherwise, before annotations[0] would be touched.
    ASSERT_EQ(file.annotations.size(), 1u) << record;
    EXPECT_EQ(outcome(file.annotations[0]), expected) << record;
  }
}

TEST(CocoFile, DuplicatesAndSizes) {
  // The images take one outcome each by position: good, repeated id, no id, no file_name, then two
  // whose width is unusable. Annotation 8 repeats the box of the first annotation 7 in the same
  // image, while annotation 10 has that box too but in image 3, so it does not count as a
  // duplicate.
  const std::string text = R"({
  "images": [
    {"id": 1, "file_name": "a.jpg", "width": 200, "height": 100},
    {"id": 1, "file_name": "b.jpg"},
    {"file_name": "c.jpg"},
    {"id": 2, "width": 10, "height": 10},
    {"id": 3, "file_name": "d.jpg", "width": 20.5, "height": 10},
    {"id": 4, "file_name": "e.jpg", "width": "20", "height": 10}
  ],
  "categories": [{"id": 3, "name": "cat"}, {"id": 3, "name": "dog"}, {"id": 5}],
  "annotations": [
    {"id": 7, "image_id": 1, "category_id": 3, "bbox": [1, 1, 50, 40]},
    {"id": 7, "image_id": 1, "category_id": 3, "bbox": [2, 1, 50, 40]},
    {"id": 8, "image_id": 1, "category_id": 3, "bbox": [1, 1, 50, 40]},
    {"id": 9, "image_id": 3, "category_id": 5, "bbox": [1, 1, 50, 40]},
    {"id": 10, "image_id": 3, "category_id": 3, "bbox": [1, 1, 50, 40]}
  ]
})";
  CocoFile file = read(text);
  // Images with a fault keep their place in the vector, which is what lets the checks below use
  // file order as the index.
  ASSERT_EQ(file.images.size(), 6u);
  EXPECT_FALSE(file.images[0].fault);
  EXPECT_EQ(file.images[0].size.width, 200);
  EXPECT_EQ(file.images[0].file_name, "a.jpg");
  EXPECT_EQ(file.images[1].fault, CocoFault::duplicate_id);
  EXPECT_EQ(file.images[2].fault, CocoFault::malformed);
  EXPECT_STREQ(file.images[2].fault_detail, "id");
  EXPECT_EQ(file.images[3].fault, CocoFault::malformed);
  EXPECT_STREQ(file.images[3].fault_detail, "file_name");
  // An unusable width is no fault: the image stays and merely has an unknown size.
  EXPECT_FALSE(file.images[4].size.known());  // 20.5 is no whole size
  EXPECT_FALSE(file.images[5].size.known());
  ASSERT_EQ(file.categories.size(), 2u);  // the one without a name names none
  judge_coco_file(&file, RuleOptions());
  std::vector<std::string> outcomes;
  for (const CocoAnnotation& a : file.annotations)
    outcomes.push_back(outcome(a));
  // The second annotation is named duplicate_id although its box differs, since the repeated id
  // was already settled while reading. Annotation 9 names category 5, which has no name and so was
  // not taken up.
  EXPECT_EQ(outcomes,
            (std::vector<std::string>{"kept", "duplicate_id", "duplicate",
                                      "unknown_category", "kept"}));
  // Image 3 has no known size: its box is measured, not fitted.
  EXPECT_TRUE(file.annotations[4].measured);
  // `image` is a position in `images`, not an id: the image with id 3 is the fifth record, index
  // 4.
  EXPECT_EQ(file.annotations[4].image, 4u);
}

TEST(CocoFile, ClipMovesTheBoxOntoTheEdges) {
  // The first box spans x from -10.5 to 39.5 and y from 90 to 130. Cut to the 200 by 100 image it
  // runs from 0 to 39.5 and from 90 to 100, hence [0, 90, 39.5, 10]. The second starts at x 210,
  // past the right edge, so clipping leaves nothing of it and it goes as outside.
  const std::string text =
      R"({"images": [{"id": 1, "file_name": "a.jpg", "width": 200, "height": 100}],
 "categories": [{"id": 3, "name": "cat"}],
 "annotations": [{"id": 1, "image_id": 1, "category_id": 3, "bbox": [-10.5, 90, 50, 40], "area": 2000},
  {"id": 2, "image_id": 1, "category_id": 3, "bbox": [210, 0, 5, 5]}]})";
  CocoFile file = read(text);
  RuleOptions options;
  options.clip = true;
  judge_coco_file(&file, options);
  EXPECT_EQ(outcome(file.annotations[0]), "clipped");
  EXPECT_EQ(file.annotations[0].new_box, (PlaneBox{0, 90, 39.5, 10}));
  EXPECT_EQ(outcome(file.annotations[1]), "outside");
  // The area of 2000 is still that of the unclipped box, 50 times 40, because only the bbox is
  // rewritten. The dropped last record takes the comma and line break before it along, so the
  // array closes directly after the first.
  EXPECT_EQ(
      cleaned(file, text),
      R"({"images": [{"id": 1, "file_name": "a.jpg", "width": 200, "height": 100}],
 "categories": [{"id": 3, "name": "cat"}],
 "annotations": [{"id": 1, "image_id": 1, "category_id": 3, "bbox": [0, 90, 39.5, 10], "area": 2000}]})");
}

// Everything not cleaned away stays byte for byte, in its order.
TEST(CocoFile, WritesEveryOtherByteAsItWas) {
  const std::string text = R"({
  "info": {"year": 2017, "description": "caf\u00e9"},
  "licenses": [{"id": 1, "name": "x"}],
  "images": [
    {"id": 1, "file_name": "a.jpg", "width": 200, "height": 100, "license": 1},
    {"id": 2, "file_name": "b.jpg", "width": 200, "height": 100},
    {"id": 3, "file_name": "c.jpg", "width": 200, "height": 100}
  ],
  "annotations": [
    {"id": 1, "image_id": 2, "category_id": 3, "bbox": [1, 1, 0, 5]},
    {"segmentation": [[1, 2, 3, 4, 5, 6]], "id": 2, "image_id": 1, "category_id": 3, "bbox": [1.25, 1, 50, 40], "area": 1, "iscrowd": 0, "attributes": {"occluded": false}},
    {"id": 3, "image_id": 1, "category_id": 3, "bbox": [1, 1, 50, 1]},
    {"id": 4, "image_id": 3, "category_id": 3, "bbox": [1, 1, 50, 40]},
    {"id": 5, "image_id": 9, "category_id": 3, "bbox": [1, 1, 50, 40]}
  ],
  "categories": [{"id": 3, "name": "cat", "supercategory": "animal"}],
  "zzz": null
}
)";
  CocoFile file = read(text);
  judge_coco_file(&file, RuleOptions());
  // Image 2 goes as well, since its only annotation had a width of 0 and `keep_empty` is off.
  EXPECT_EQ(cleaned(file, text), R"({
  "info": {"year": 2017, "description": "caf\u00e9"},
  "licenses": [{"id": 1, "name": "x"}],
  "images": [
    {"id": 1, "file_name": "a.jpg", "width": 200, "height": 100, "license": 1},
    {"id": 3, "file_name": "c.jpg", "width": 200, "height": 100}
  ],
  "annotations": [
    {"segmentation": [[1, 2, 3, 4, 5, 6]], "id": 2, "image_id": 1, "category_id": 3, "bbox": [1.25, 1, 50, 40], "area": 1, "iscrowd": 0, "attributes": {"occluded": false}},
    {"id": 4, "image_id": 3, "category_id": 3, "bbox": [1, 1, 50, 40]}
  ],
  "categories": [{"id": 3, "name": "cat", "supercategory": "animal"}],
  "zzz": null
}
)");
  // With --keep-empty image 2 stays, without its annotation.
  const nlohmann::ordered_json kept =
      nlohmann::ordered_json::parse(cleaned(file, text, true));
  ASSERT_EQ(kept["images"].size(), 3u);
  EXPECT_EQ(kept["images"][1]["file_name"], "b.jpg");
  // Keeping the empty image does not bring its annotation back.
  ASSERT_EQ(kept["annotations"].size(), 2u);
  // ordered_json keeps keys in the order they stand in the text, where plain nlohmann::json would
  // sort them, so this really compares the order written.
  std::vector<std::string> keys;
  for (const auto& [key, value] : kept.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"info", "licenses", "images",
                                      "annotations", "categories", "zzz"}));
}

TEST(CocoFile, RemovedRecordsTakeOneSeparatorEach) {
  // Every subset of four annotations removed must leave valid JSON holding
  // just the others.
  for (unsigned removed = 0; removed < 16; ++removed) {
    // The text is built afresh for each subset. Bit k of `removed` decides the fate of annotation
    // k: for removed = 5, binary 0101, ids 0 and 2 go and 1 and 3 remain.
    std::string text =
        R"({"images": [{"id": 1, "file_name": "a.jpg"}], "categories": [{"id": 1, "name": "x"}], "annotations": [)";
    for (int k = 0; k < 4; ++k) {
      // A width of 0.5 makes the judge remove the record, while 5 by 5 is kept. The x of each box
      // is k, so kept boxes differ and none goes as a duplicate.
      const double width = (removed >> k & 1) ? 0.5 : 5;
      text += std::string(k ? " ,\n " : "") + R"({"id": )" + std::to_string(k) +
              R"(, "image_id": 1, "category_id": 1, "bbox": [)" +
              std::to_string(k) + ", 0, " + std::to_string(width) + ", 5]}";
    }
    text += "]}";
    CocoFile file = read(text);
    judge_coco_file(&file, RuleOptions());
    // `keep_empty` is on so that the image survives even for removed = 15, when no annotation is
    // left.
    const std::string out = cleaned(file, text, true);
    // With exceptions turned off a syntax error, such as a comma left before the closing bracket,
    // gives a discarded value, and the check below can print the text that caused it.
    const nlohmann::json json = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << out;
    std::vector<int> ids;
    for (const auto& a : json["annotations"]) ids.push_back(a["id"]);
    std::vector<int> expected;
    for (int k = 0; k < 4; ++k) {
      if (!(removed >> k & 1)) expected.push_back(k);
    }
    EXPECT_EQ(ids, expected) << out;
  }
}

TEST(CocoFile, NewSizeReplacesOrAddsWidthAndHeight) {
  const std::string text =
      R"({"images": [{"id": 1, "file_name": "a.jpg", "width": 20, "height": 1e1},
 {"id": 2, "file_name": "b.jpg"}], "categories": [], "annotations": []})";
  CocoFile file = read(text);
  // The first image has both numbers, so they are replaced where they stand, 1e1 included. The
  // second has neither, so both keys are appended before its closing brace.
  file.images[0].new_size = ImageSize{640, 480};
  file.images[1].new_size = ImageSize{3, 4};
  // Neither image has an annotation, so without `keep_empty` both would be dropped and there would
  // be no size to see.
  EXPECT_EQ(
      cleaned(file, text, true),
      R"({"images": [{"id": 1, "file_name": "a.jpg", "width": 640, "height": 480},
 {"id": 2, "file_name": "b.jpg", "width": 3, "height": 4}], "categories": [], "annotations": []})");
}

TEST(CocoFile, ARemovedImageTakesItsAnnotations) {
  const std::string text =
      R"({"images": [{"id": 1, "file_name": "a.jpg"}, {"id": 2, "file_name": "b.jpg"}],
 "categories": [{"id": 1, "name": "x"}],
 "annotations": [{"id": 1, "image_id": 1, "category_id": 1, "bbox": [0, 0, 5, 5]},
 {"id": 2, "image_id": 2, "category_id": 1, "bbox": [0, 0, 5, 5]}]})";
  CocoFile file = read(text);
  judge_coco_file(&file, RuleOptions());
  // The flag is set after judging, so annotation 1 still reports itself as kept; the writer has to
  // look at its image to leave it out.
  file.images[0].removed = true;  // its file is missing, say
  EXPECT_EQ(cleaned(file, text),
            R"({"images": [{"id": 2, "file_name": "b.jpg"}],
 "categories": [{"id": 1, "name": "x"}],
 "annotations": [{"id": 2, "image_id": 2, "category_id": 1, "bbox": [0, 0, 5, 5]}]})");
}

TEST(CocoFile, RefusesWhatIsNoInstancesFile) {
  // For a wrong value the offset is where that value starts: in {"images": {}} the inner brace is
  // byte 11. For a repeated key it is the byte just after the key, 23 here. The messages that end
  // in a full stop are RapidJSON's own wording.
  const std::pair<const char*, const char*> cases[] = {
      {"", "byte 0: The document is empty."},
      {"[]", "byte 0: the top is not an object"},
      {R"({"images": {}})", "byte 11: images is not an array"},
      {R"({"images": 3})", "byte 11: images is not an array"},
      {R"({"annotations": [1]})",
       "byte 17: annotations: a record is not an object"},
      {R"({"images": [], "images": []})", "byte 23: 'images' stands twice"},
      {R"({"images": []} x)",
       "byte 15: The document root must not be followed by other values."},
      {R"({"images": [)", "byte 12: Invalid value."},
  };
  for (const auto& [text, cause] : cases) {
    const std::string json = text;
    CocoFile file;
    const Status s = read_coco_file(string_source(json), "in/i.json", &file);
    EXPECT_EQ(s.code(), Status::Code::kBadContent) << text;
    EXPECT_EQ(s.path(), "in/i.json");
    EXPECT_EQ(s.cause(), cause) << text;
  }
}

TEST(CocoFile, AFailingSourceFailsTheRead) {
  // Fails on the first call, before handing over a byte. The error must come through with its code
  // and errno, not be turned into kBadContent as if the text were bad.
  const ByteSource source = [](char*, size_t, size_t*) {
    return Status::IoError("in/i.json", EIO);
  };
  CocoFile file;
  const Status s = read_coco_file(source, "in/i.json", &file);
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.error_number(), EIO);
  StringSink sink;
  // Even with no records to edit the writer has to read the source in order to copy it, so it
  // meets the same failure.
  EXPECT_EQ(write_cleaned_coco(file, false, source, "in/i.json", sink).code(),
            Status::Code::kIoError);
}

TEST(CocoFile, ASourceCutShortFailsTheWrite) {
  const std::string text =
      R"({"images": [{"id": 1, "file_name": "a.jpg"}, {"id": 1, "file_name": "b.jpg"}]})";
  CocoFile file = read(text);
  // Byte 20 lies inside the first record, which starts at 12. The second record, due to go because
  // its id repeats, starts at 45, so the shortened source ends before the writer can reach it.
  const std::string cut = text.substr(0, 20);
  StringSink sink;
  const Status s =
      write_cleaned_coco(file, true, string_source(cut), "in/i.json", sink);
  EXPECT_EQ(s.code(), Status::Code::kBadContent);
  EXPECT_EQ(s.cause(), "ended before the records read from it");
}

}  // namespace
}  // namespace annosift

namespace annosift {
namespace {

// Inputs changed at random from a file with every kind of record: each one
// the reader takes must come out of the writer as a file the reader takes
// again, holding just the records kept, in their order.
TEST(CocoFile, WhatItReadsItWritesBackReadable) {
  // The "z" value holds a closing brace and bracket inside a string, which must not be taken for
  // structure. Annotation 2 ends at x 25 in an image 20 wide, so it is clipped or removed
  // depending on the option drawn below.
  const std::string seed = R"({"info": {"a": [1, {"b": null}]},
 "images": [{"id": 1, "file_name": "a.jpg", "width": 200, "height": 100},
  {"id": 2, "file_name": "b.jpg", "width": 20, "height": 10},
  {"id": 2, "file_name": "c.jpg"}, {"id": 3, "file_name": "d.jpg"}],
 "annotations": [{"id": 1, "image_id": 1, "category_id": 3, "bbox": [1, 1, 50, 40]},
  {"id": 2, "image_id": 2, "category_id": 3, "bbox": [15, 1, 10, 4], "segmentation": [[1, 2]]},
  {"id": 3, "image_id": 1, "category_id": 9, "bbox": [1, 1, 5, 5]},
  {"id": 3, "image_id": 3, "category_id": 3, "bbox": [1, 1, 0.5, 5]},
  {"id": 5, "image_id": 3, "category_id": 3, "bbox": [1, 1, 5, 5]}],
 "categories": [{"id": 3, "name": "cat"}], "z": "}]"})";
  const std::string alphabet = "{}[],:\" 0123456789.-eNaI\nidbox";
  // The fixed seed, with plain remainders instead of library distributions, gives the same inputs
  // on every run and platform, so a failure can be repeated.
  std::mt19937 rng(11);
  int taken = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    const int changes = 1 + static_cast<int>(rng() % 3);
    for (int c = 0; c < changes; ++c) {
      // The text cannot become empty here: three changes delete at most 12 bytes of a far longer
      // seed. An erase that would run past the end is cut off there by std::string.
      const size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          text[at] = alphabet[rng() % alphabet.size()];
          break;
        case 1:
          text.erase(at, 1 + rng() % 4);
          break;
        default:
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
      }
    }
    CocoFile file;
    // Most byte changes can break the JSON, and a refusal is an acceptable answer, so such rounds
    // are skipped. The random chunk size of 1 to 50 moves the places where values are split
    // between reads.
    if (!read_coco_file(string_source(text, 1 + rng() % 50), "i.json", &file)
             .ok()) {
      continue;
    }
    ++taken;
    RuleOptions options;
    options.clip = rng() % 2;
    judge_coco_file(&file, options);
    const bool keep_empty = rng() % 2;
    StringSink sink;
    ASSERT_TRUE(write_cleaned_coco(file, keep_empty, string_source(text),
                                   "i.json", sink)
                    .ok())
        << text;
    CocoFile again;
    const Status s = read_coco_file(string_source(sink.text), "o.json", &again);
    ASSERT_TRUE(s.ok()) << s.ToString() << "\nfrom\n"
                        << text << "\nto\n"
                        << sink.text;
    std::vector<int64_t> kept;
    for (const CocoAnnotation& a : file.annotations) {
      // kept() is tested first because it rules out unknown_image, which makes `image` a valid
      // index; otherwise it could be the default 0 with no images at all. An annotation may itself
      // be fine while its image has a fault, such as a missing file_name, and then it goes with
      // the image.
      if (a.kept() && !file.images[a.image].fault) kept.push_back(a.id);
    }
    std::vector<int64_t> read_back;
    // Records with a fault are listed too, so one that should have been dropped but was written
    // would show up as an extra id.
    for (const CocoAnnotation& a : again.annotations) read_back.push_back(a.id);
    EXPECT_EQ(read_back, kept) << text << "\nto\n" << sink.text;
  }
  // Enough of the changed inputs were files to exercise the writer.
  EXPECT_GT(taken, 300);
}

}  // namespace
}  // namespace annosift
