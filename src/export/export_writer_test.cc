// What the COCO and the YOLO writer share, tested on both: each writer's
// output is read back into one plain form (the class names in order, and
// per exported entry its stem and its objects' class positions and pixel
// boxes) by a reader of the format's own, written here from the format.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "export/coco_writer.h"
#include "export/export_box.h"
#include "export/yolo_writer.h"
#include "testing/generated_entries.h"

namespace annosift {
namespace {

using nlohmann::json;

// One object as read back: the position of its class, and its box in
// pixels (YOLO's, from the centre and size over the image size).
struct ReadObject {
  size_t class_index = 0;
  double x = 0, y = 0, width = 0, height = 0;
};
struct ReadEntry {
  std::string stem;
  std::vector<ReadObject> objects;
};
struct ReadExport {
  std::vector<std::string> classes;
  std::vector<ReadEntry> entries;
};

// A bad entry and the start of the cause it fails with.
struct BadEntry {
  ExportEntry entry;
  std::string cause;
};

// The COCO writer, into a file in memory.
struct Coco {
  static constexpr double kTolerance = 0;
  // An entry without objects is an image of the file.
  static constexpr bool kReadsEntriesWithoutObjects = true;
  explicit Coco(ExportClasses classes)
      : writer(file, spool, std::move(classes)) {}
  Status add(const ExportEntry& e) {
    const Status s = writer.add(e);
    if (s.ok()) sizes[e.stem] = {e.width, e.height};
    return s;
  }
  // All the writer has written so far, file and spool.
  std::string written() const { return file.bytes_ + "|" + spool.bytes(); }
  ReadExport finish_and_read() {
    const Status s = writer.finish();
    EXPECT_TRUE(s.ok()) << s.ToString();
    const json coco = json::parse(file.bytes_);
    ReadExport read;
    std::map<int, size_t> position;  // category id -> class position
    for (const json& c : coco["categories"]) {
      EXPECT_EQ(c["id"], read.classes.size() + 1);
      position[c["id"].get<int>()] = read.classes.size();
      read.classes.push_back(c["name"].get<std::string>());
    }
    // Images and annotations numbered from 1 in order, each image with the
    // size of its entry, each annotation with its area, not a crowd, and
    // no flags the objects here do not have.
    std::map<int, size_t> entry_of_image;
    for (const json& im : coco["images"]) {
      EXPECT_EQ(im["id"], read.entries.size() + 1);
      entry_of_image[im["id"].get<int>()] = read.entries.size();
      const std::string name = im["file_name"].get<std::string>();
      read.entries.push_back({name.substr(0, name.size() - 4), {}});
      const auto size = sizes.find(read.entries.back().stem);
      EXPECT_NE(size, sizes.end()) << name;
      if (size == sizes.end()) continue;
      EXPECT_EQ(im["width"], size->second.first);
      EXPECT_EQ(im["height"], size->second.second);
    }
    size_t annotation = 0;
    for (const json& a : coco["annotations"]) {
      const json& b = a["bbox"];
      EXPECT_EQ(a["id"], ++annotation);
      EXPECT_EQ(a["area"].get<double>(),
                b[2].get<double>() * b[3].get<double>());
      EXPECT_EQ(a["iscrowd"], 0);
      EXPECT_FALSE(a.contains("difficult"));
      EXPECT_FALSE(a.contains("truncated"));
      read.entries.at(entry_of_image.at(a["image_id"].get<int>()))
          .objects.push_back({position.at(a["category_id"].get<int>()),
                              b[0].get<double>(), b[1].get<double>(),
                              b[2].get<double>(), b[3].get<double>()});
    }
    return read;
  }
  // Spools that the writer did not write, and where finish() says so.
  static std::vector<std::string> foreign_spools() {
    return {"0 {\"id\": 1, no tab}\n", "7 x\ty\n", "zero x\ty\n", "0 x\ty"};
  }
  static constexpr const char* kSpoolPath = "annotations.json (spool)";
  Status finish_over(std::string_view spool_bytes) {
    EXPECT_TRUE(
        add(export_entry("a", 10, 10, {export_object("x", 1, 1, 5, 5)})).ok());
    EXPECT_TRUE(spool.write(spool_bytes).ok());
    return writer.finish();
  }
  // The format's own refusals, beside those both share.
  static std::vector<BadEntry> own_bad_entries() {
    return {
        {export_entry("c", 0, 10, {export_object("cat", 1, 1, 5, 5)}),
         "no usable size for the export: width 0, height 10"},
        {export_entry("d", 10, 0, {export_object("cat", 1, 1, 5, 5)}),
         "no usable size for the export: width 10, height 0"},
        {export_entry("g", 0, 10, {}),
         "no usable size for the export: width 0, height 10"},
        {export_entry("f", 10, 10,
                      {export_object("cat", 1, 1, 5, 5),
                       export_object("dog", 1, 1, 1.7e308, 5)}),
         "kept object 2: box xmin 1 ymin 1 xmax 16999999"},
    };
  }

  // A sink in memory.
  struct StringSink : ExportSink {
    Status write(std::string_view bytes) override {
      bytes_.append(bytes);
      return Status();
    }
    std::string bytes_;
  };
  StringSink file;
  StringSpool spool;
  CocoWriter writer;
  std::map<std::string, std::pair<uint64_t, uint64_t>> sizes;
};

// The YOLO writer, its label files and classes.txt kept in memory.
struct Yolo {
  // Six decimals of a share of the image.
  static constexpr double kTolerance = 5e-7;
  // An entry without objects has an empty label file, which the caller
  // makes: the spool holds none.
  static constexpr bool kReadsEntriesWithoutObjects = false;
  explicit Yolo(ExportClasses classes) : writer(spool, std::move(classes)) {}
  Status add(const ExportEntry& e) {
    const Status s = writer.add(e);
    if (s.ok() && !e.objects.empty()) sizes[e.stem] = {e.width, e.height};
    return s;
  }
  std::string written() const { return spool.bytes(); }
  ReadExport finish_and_read() {
    ReadExport read;
    const Status s =
        writer.finish([&](std::string_view stem, std::string_view text) {
          read.entries.push_back({std::string(stem), {}});
          const auto [w, h] = sizes.at(std::string(stem));
          std::istringstream in{std::string(text)};
          size_t index;
          double v[4];
          while (in >> index >> v[0] >> v[1] >> v[2] >> v[3]) {
            const double width = v[2] * w, height = v[3] * h;
            read.entries.back().objects.push_back({index, v[0] * w - width / 2,
                                                   v[1] * h - height / 2, width,
                                                   height});
          }
          EXPECT_TRUE(in.eof()) << text;
          return Status();
        });
    EXPECT_TRUE(s.ok()) << s.ToString();
    std::istringstream in(writer.classes_text());
    for (std::string line; std::getline(in, line);)
      read.classes.push_back(line);
    return read;
  }
  static std::vector<std::string> foreign_spools() {
    return {"0 0.5 0.5 0.1 0.1\n", "@61\n7 0.5\n", "@61\nx 0.5\n",
            "@6z\n0 1\n",          "@616\n0 1\n",  "@61\n0 1"};
  }
  static constexpr const char* kSpoolPath = "labels (spool)";
  Status finish_over(std::string_view spool_bytes) {
    EXPECT_TRUE(spool.write(spool_bytes).ok());
    return writer.finish(
        [](std::string_view, std::string_view) { return Status(); });
  }
  static std::vector<BadEntry> own_bad_entries() {
    return {
        {export_entry("c", 10, 10,
                      {export_object("cat", 1, 1, 5, 5),
                       export_object("c\nat", 1, 1, 5, 5)}),
         "kept object 2: label \"c\\nat\" holds a line break, which "
         "classes.txt cannot hold"},
        {export_entry("d", 0, 0, {export_object("cat", 1, 1, 5, 5)}),
         "no usable size for the export: width 0, height 0"},
        {export_entry("f", 10, 10, {export_object("cat", 0, 1, 5, 5)}),
         "kept object 1: box xmin 0 ymin 1 xmax 5 ymax 5 lies outside the "
         "image of 10 by 10 (--clip moves it inside; --check-images takes the "
         "image's own size)"},
    };
  }

  StringSpool spool;
  YoloWriter writer;
  std::map<std::string, std::pair<double, double>> sizes;
};

template <typename Format>
class ExportWriterTest : public ::testing::Test {
 protected:
  // Checks that `read` holds exactly `entries` (those with objects, and
  // those without where the format reads them back), in order, each object
  // under its label's class with the box pixel_box() gives it.
  static void expect_exported(const ReadExport& read,
                              const std::vector<ExportEntry>& entries) {
    size_t k = 0;
    for (const ExportEntry& e : entries) {
      if (e.objects.empty() && !Format::kReadsEntriesWithoutObjects) continue;
      SCOPED_TRACE(e.stem);
      ASSERT_LT(k, read.entries.size());
      const ReadEntry& got = read.entries[k++];
      EXPECT_EQ(got.stem, e.stem);
      ASSERT_EQ(got.objects.size(), e.objects.size());
      for (size_t n = 0; n < e.objects.size(); ++n) {
        const ReadObject& o = got.objects[n];
        ASSERT_LT(o.class_index, read.classes.size());
        EXPECT_EQ(read.classes[o.class_index], e.objects[n].label);
        const PixelBox b = pixel_box(e.objects[n]);
        EXPECT_NEAR(o.x, b.x, Format::kTolerance * e.width);
        EXPECT_NEAR(o.y, b.y, Format::kTolerance * e.height);
        EXPECT_NEAR(o.width, b.width, Format::kTolerance * e.width);
        EXPECT_NEAR(o.height, b.height, Format::kTolerance * e.height);
      }
    }
    EXPECT_EQ(read.entries.size(), k);
  }
};

using Formats = ::testing::Types<Coco, Yolo>;
class FormatNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, Coco> ? "Coco" : "Yolo";
  }
};
TYPED_TEST_SUITE(ExportWriterTest, Formats, FormatNames);

// A given class list fixes the classes and their order, whatever order the
// labels come in.
TYPED_TEST(ExportWriterTest, AGivenClassListGivesTheClassesInItsOrder) {
  ExportClasses classes;
  ASSERT_TRUE(ExportClasses::FromList({"person", "dog", "car"}, &classes).ok());
  TypeParam format(std::move(classes));
  const std::vector<ExportEntry> entries = {
      export_entry("a", 10, 10,
                   {export_object("car", 1, 1, 5, 5),
                    export_object("person", 2, 2, 4, 4)}),
  };
  ASSERT_TRUE(format.add(entries[0]).ok());
  const ReadExport read = format.finish_and_read();
  this->expect_exported(read, entries);
  EXPECT_EQ(read.classes, (std::vector<std::string>{"person", "dog", "car"}));
  ASSERT_EQ(read.entries.size(), 1u);
  ASSERT_EQ(read.entries[0].objects.size(), 2u);
  EXPECT_EQ(read.entries[0].objects[0].class_index, 2u);
  EXPECT_EQ(read.entries[0].objects[1].class_index, 0u);
}

// An entry the writer refuses leaves nothing written and the classes as
// they were; the entries after it follow on as if it had not come.
TYPED_TEST(ExportWriterTest, AFailedEntryWritesNothingAndTheNextOnesFollowOn) {
  ExportClasses classes;
  ASSERT_TRUE(ExportClasses::FromList({"cat", "dog"}, &classes).ok());
  TypeParam format(std::move(classes));
  const ExportEntry good =
      export_entry("a", 10, 10, {export_object("dog", 1, 1, 5, 5)});
  ASSERT_TRUE(format.add(good).ok());
  const std::string before = format.written();
  std::vector<BadEntry> cases = {
      {export_entry("b", 10, 10,
                    {export_object("cat", 1, 1, 5, 5),
                     export_object("cow", 1, 1, 5, 5)}),
       "kept object 2: label 'cow' is not in the class list"},
  };
  for (BadEntry& own : TypeParam::own_bad_entries()) {
    cases.push_back(std::move(own));
  }
  for (const BadEntry& c : cases) {
    SCOPED_TRACE(c.cause);
    const Status s = format.add(c.entry);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.path(), c.entry.annotation_path);
    if (std::is_same_v<TypeParam, Coco>) {
      EXPECT_EQ(s.cause().substr(0, c.cause.size()), c.cause);
    } else {
      EXPECT_EQ(s.cause(), c.cause);
    }
    EXPECT_EQ(format.written(), before);
  }
  const ExportEntry next =
      export_entry("e", 10, 10, {export_object("cat", 2, 2, 5, 5)});
  ASSERT_TRUE(format.add(next).ok());
  this->expect_exported(format.finish_and_read(), {good, next});
}

// An entry without objects (a background image) adds no class and leaves
// the classes and boxes of the others as they are, wherever it comes.
TYPED_TEST(ExportWriterTest, AnEntryWithoutObjectsChangesNoOtherEntry) {
  const std::vector<ExportEntry> with_objects = {
      export_entry("a", 10, 10, {export_object("dog", 1, 1, 5, 5)}),
      export_entry("b", 20, 10,
                   {export_object("cat", 2, 2, 9, 9),
                    export_object("dog", 3, 1, 20, 10)}),
  };
  TypeParam plain{ExportClasses()};
  for (const ExportEntry& e : with_objects) ASSERT_TRUE(plain.add(e).ok());
  const ReadExport expected = plain.finish_and_read();

  const std::vector<ExportEntry> entries = {
      export_entry("e1", 8, 8, {}), with_objects[0],
      export_entry("e2", 30, 20, {}), with_objects[1],
      export_entry("e3", 5, 5, {})};
  TypeParam format{ExportClasses()};
  for (const ExportEntry& e : entries) ASSERT_TRUE(format.add(e).ok());
  const ReadExport read = format.finish_and_read();
  this->expect_exported(read, entries);
  EXPECT_EQ(read.classes, expected.classes);
  EXPECT_EQ(read.classes, (std::vector<std::string>{"cat", "dog"}));
}

// A spool that does not read back as the writer wrote it fails finish().
TYPED_TEST(ExportWriterTest, FinishRefusesASpoolItDidNotWrite) {
  for (const std::string& bad : TypeParam::foreign_spools()) {
    SCOPED_TRACE(bad);
    TypeParam format{ExportClasses()};
    const Status s = format.finish_over(bad);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.path(), TypeParam::kSpoolPath);
  }
}

}  // namespace
}  // namespace annosift
