/*
 * Runs CocoWriter against sinks and spools in memory and parses what it wrote, so that the checks
 * are on JSON values and not on layout. export_all() goes through the order a writer needs, add()
 * for each entry and then finish(), and expect_exported() walks the parsed images and annotations
 * in step with the entries put in. Its expected boxes come from pixel_box() itself, so literal
 * boxes are checked beside it. Tests of refusals, streaming and a failing file build their own
 * writer, because export_all() expects every call to succeed.
 */
#include "export/coco_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "export/export_box.h"
#include "testing/generated_entries.h"
#include "version.h"

namespace annosift {
namespace {

using nlohmann::json;

// A sink in memory that can be made to fail.
class StringSink : public ExportSink {
 public:
  // The flag is looked at on each call, so a test can let add() through and make the file fail
  // just before finish(). A failed write leaves bytes_ as it was.
  Status write(std::string_view bytes) override {
    if (fail_) return Status::IoError("out/annotations.json", 28);
    bytes_.append(bytes);
    return Status();
  }
  std::string bytes_;
  bool fail_ = false;
};

// A spool that hands its bytes back in chunks of 7 bytes.
class ChunkedSpool : public StringSpool {
 public:
  // The chunks pay no heed to where a record ends, so a consumer that took one for a whole record
  // would fail here. A spool of 16 bytes arrives as 7, 7 and 2, substr() cutting the last one
  // short; an empty spool makes no call, and the first failure of `consume` ends the reading.
  Status read_back(
      const std::function<Status(std::string_view)>& consume) override {
    for (size_t k = 0; k < bytes().size(); k += 7) {
      Status s = consume(std::string_view(bytes()).substr(k, 7));
      if (!s.ok()) return s;
    }
    return Status();
  }
};

// Exports `entries`, each of which must be taken, and parses the file.
json export_all(const std::vector<ExportEntry>& entries,
                ExportClasses classes = ExportClasses()) {
  StringSink file;
  ChunkedSpool spool;
  CocoWriter writer(file, spool, std::move(classes));
  for (const ExportEntry& e : entries) {
    // EXPECT_ and not ASSERT_: the fatal forms return without a value, which a function returning
    // json cannot do.
    const Status s = writer.add(e);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
  const Status s = writer.finish();
  EXPECT_TRUE(s.ok()) << s.ToString();
  // Checked on the raw bytes, since parse() skips trailing whitespace and would not notice a
  // missing newline.
  EXPECT_EQ(file.bytes_.back(), '\n');
  return json::parse(file.bytes_);
}

// The category names by id.
std::map<int, std::string> categories(const json& coco) {
  std::map<int, std::string> names;
  for (const json& c : coco["categories"]) {
    // The map orders by id, so comparisons do not depend on the order in the file. Of two
    // categories with one id the later would stay, and the map would come out short.
    names[c["id"].get<int>()] = c["name"].get<std::string>();
  }
  return names;
}

// Checks that `coco` holds exactly `entries`, in order, each an image
// (with objects or without) and every box as pixel_box() gives it.
void expect_exported(const json& coco,
                     const std::vector<ExportEntry>& entries) {
  const std::map<int, std::string> names = categories(coco);
  size_t image = 0;
  size_t annotation = 0;
  for (const ExportEntry& e : entries) {
    SCOPED_TRACE(e.stem);
    // Fatal, because indexing a const json array past its end is undefined. It leaves only this
    // function; the calling test goes on.
    ASSERT_LT(image, coco["images"].size());
    // The increment makes `image` the 1-based id of the record just read: the first entry reads
    // images[0] and expects id 1.
    const json& im = coco["images"][image++];
    EXPECT_EQ(im["id"], image);
    EXPECT_EQ(im["file_name"], e.file_name);
    EXPECT_EQ(im["width"], e.width);
    EXPECT_EQ(im["height"], e.height);
    for (const ExportObject& o : e.objects) {
      ASSERT_LT(annotation, coco["annotations"].size());
      // This counter runs on across images: after a first image of two objects, the next image's
      // first annotation has id 3.
      const json& a = coco["annotations"][annotation++];
      EXPECT_EQ(a["id"], annotation);
      EXPECT_EQ(a["image_id"], image);
      // Compared by name, as the id depends on which other labels the export holds. at() throws
      // for an id that no category has.
      EXPECT_EQ(names.at(a["category_id"].get<int>()), o.label);
      const PixelBox box = pixel_box(o);
      EXPECT_EQ(a["bbox"], json::array({box.x, box.y, box.width, box.height}));
      // An exact comparison, so the file must hold enough digits to read back as the same double.
      EXPECT_EQ(a["area"].get<double>(), box.width * box.height);
      EXPECT_EQ(a["iscrowd"], 0);
      // A flag the entry does not give must be absent from the record, not written as null or 0.
      EXPECT_EQ(a.contains("difficult"), o.difficult.has_value());
      if (o.difficult) {
        EXPECT_EQ(a["difficult"], *o.difficult);
      }
      EXPECT_EQ(a.contains("truncated"), o.truncated.has_value());
      if (o.truncated) {
        EXPECT_EQ(a["truncated"], *o.truncated);
      }
    }
  }
  // The loop finds missing records; these totals find surplus ones.
  EXPECT_EQ(coco["images"].size(), image);
  EXPECT_EQ(coco["annotations"].size(), annotation);
}

TEST(CocoWriter, ExportsEveryObjectWithItsImageAndLabelsInByteOrder) {
  const std::vector<ExportEntry> entries = {
      export_entry("b", 100, 50,
                   {export_object("person", 11, 21, 30, 25, 0, 1),
                    export_object("car", 1, 1, 100, 50)}),
      export_entry("a \"quoted\"\\name\n", 640, 480,
                   {export_object("car", 2.5, 3.25, 7, 9, 1),
                    export_object("tab\there \"q\" \xc3\xa9 \x01", 5, 5, 6, 6,
                                  std::nullopt, 0)}),
      export_entry("c", 1, 1, {export_object("Zebra", 1, 1, 1, 1)}),
  };
  const json coco = export_all(entries);
  expect_exported(coco, entries);
  // The labels arrive as person, car, tab and Zebra, but are numbered by their bytes: 'Z' (0x5A)
  // comes before 'c' (0x63).
  EXPECT_EQ(categories(coco),
            (std::map<int, std::string>{{1, "Zebra"},
                                        {2, "car"},
                                        {3, "person"},
                                        {4, "tab\there \"q\" \xc3\xa9 \x01"}}));
  // The worked box, and a one-pixel box over the whole of a 1 by 1 image.
  EXPECT_EQ(coco["annotations"][0]["bbox"], json::array({10, 20, 20, 5}));
  EXPECT_EQ(coco["annotations"][0]["area"], 100);
  // The first two entries hold two objects each, so index 4 is the only object of the third.
  EXPECT_EQ(coco["annotations"][4]["bbox"], json::array({0, 0, 1, 1}));
  // What COCO readers copy along.
  EXPECT_EQ(coco["info"]["version"], ANNOSIFT_VERSION);
  EXPECT_EQ(coco["licenses"], json::array());
}

// A background image (--keep-empty) is an image that no annotation names,
// numbered among the others.
TEST(CocoWriter, AnEntryWithoutObjectsIsAnImageWithoutAnnotations) {
  const std::vector<ExportEntry> entries = {
      export_entry("empty1", 10, 10, {}),
      export_entry("a", 10, 10, {export_object("x", 1, 1, 5, 5)}),
      export_entry("empty2", 30, 20, {}),
      export_entry("b", 20, 10, {export_object("y", 1, 1, 5, 5)}),
  };
  const json coco = export_all(entries);
  expect_exported(coco, entries);
  ASSERT_EQ(coco["images"].size(), 4u);
  EXPECT_EQ(coco["images"][2],
            json::parse(R"({"id": 3, "file_name": "empty2.jpg", "width": 30,
                            "height": 20})"));
  ASSERT_EQ(coco["annotations"].size(), 2u);
  // Images 1 and 3 are the empty ones, so the two annotations, numbered 1 and 2, point at images 2
  // and 4.
  EXPECT_EQ(coco["annotations"][0]["image_id"], 2);
  EXPECT_EQ(coco["annotations"][1]["image_id"], 4);
  EXPECT_EQ(categories(coco), (std::map<int, std::string>{{1, "x"}, {2, "y"}}));
}

// Without objects the image record still needs its size; the entry is
// refused whole and the next one takes its number.
TEST(CocoWriter, AnEntryWithoutObjectsStillNeedsASize) {
  StringSink file;
  ChunkedSpool spool;
  CocoWriter writer(file, spool, ExportClasses());
  // The first pair spells out its type because the type of the list is deduced from it; the bare
  // braces after it give none.
  for (const auto& [width, height] :
       {std::pair<uint64_t, uint64_t>{0, 0}, {0, 5}, {5, 0}}) {
    const Status s = writer.add(export_entry("e", width, height, {}));
    // check_export_entry() passes any entry without objects, so this refusal is not its doing,
    // though the wording is the same.
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.cause(), "no usable size for the export: width " +
                             std::to_string(width) + ", height " +
                             std::to_string(height));
  }
  // Not even the opening of the JSON document has gone out for the refused entries.
  EXPECT_EQ(file.bytes_, "");
  ASSERT_TRUE(writer.add(export_entry("b", 7, 9, {})).ok());
  ASSERT_TRUE(writer.finish().ok());
  const json coco = json::parse(file.bytes_);
  ASSERT_EQ(coco["images"].size(), 1u);
  EXPECT_EQ(coco["images"][0]["id"], 1);
  EXPECT_EQ(coco["images"][0]["file_name"], "b.jpg");
  EXPECT_EQ(coco["annotations"], json::array());
}

// Without any add(), finish() alone must produce a whole document, with empty arrays in place of
// absent keys. ANNOSIFT_VERSION is a string literal, joined to the raw strings on either side of
// it.
TEST(CocoWriter, NoEntriesGiveAnExportWithNothingInIt) {
  EXPECT_EQ(export_all({}),
            json::parse(R"({"info": {"description": "exported by annosift",
                                     "version": ")" ANNOSIFT_VERSION R"("},
                            "licenses": [], "images": [], "annotations": [],
                            "categories": []})"));
}

TEST(CocoWriter, StreamsTheImagesAndSpoolsTheAnnotationsAsEntriesArrive) {
  StringSink file;
  StringSpool spool;
  CocoWriter writer(file, spool, ExportClasses());
  std::vector<ExportEntry> entries;
  // A fixed seed gives the same sequence of draws on each run.
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> bound(1, 1500);
  const char* labels[] = {"tv", "dog", "person", "car", "bike"};
  // Enough for finish() to write out several batches.
  for (int k = 0; k < 3000; ++k) {
    std::vector<ExportObject> objects;
    for (int n = 0; n < 3; ++n) {
      const double x = bound(random);
      const double y = bound(random);
      // The order of the two draws among the arguments is unspecified, which does no harm: the
      // expectations are taken from the same objects.
      objects.push_back(export_object(labels[(k + n) % 5], x, y,
                                      x + bound(random), y + bound(random),
                                      n % 2));
    }
    // Within the image: no bound beyond 3000.
    entries.push_back(
        export_entry("img" + std::to_string(k), 4000, 3000, objects));
    // Taken before add(), so that the search below starts at the old end of the file and only
    // bytes written by this call can satisfy it.
    const size_t file_size = file.bytes_.size();
    const size_t spool_size = spool.bytes().size();
    ASSERT_TRUE(writer.add(entries.back()).ok());
    // Everything of the entry has gone out: the writer holds none of it.
    EXPECT_NE(
        file.bytes_.find("\"img" + std::to_string(k) + ".jpg\"", file_size),
        std::string::npos);
    EXPECT_GT(spool.bytes().size(), spool_size);
  }
  ASSERT_TRUE(writer.finish().ok());
  const json coco = json::parse(file.bytes_);
  expect_exported(coco, entries);
  EXPECT_EQ(categories(coco).size(), 5u);
}

// (A spool it did not write is refused in export_writer_test.cc.)
TEST(CocoWriter, FinishHandsOnTheFailureOfTheFile) {
  StringSink file;
  StringSpool spool;
  CocoWriter writer(file, spool, ExportClasses());
  ASSERT_TRUE(
      writer.add(export_entry("a", 10, 10, {export_object("x", 1, 1, 5, 5)}))
          .ok());
  // Set after add() has succeeded, so the error arises within finish(), which must return the
  // sink's own code and path.
  file.fail_ = true;
  const Status s = writer.finish();
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.path(), "out/annotations.json");
}

}  // namespace
}  // namespace annosift
