/*
 * Tests YoloWriter from add() through the spool to finish(), and the texts of classes.txt,
 * data.yaml and Darknet's .data file. The finish() helper collects the label files, and
 * expect_exported() checks them against the entries by reading the numbers back and looking each
 * index up in classes.txt. Other tests cover refused labels, a limited number of files, a callback
 * that fails and the quoting of names. The spools are in memory; one of them returns its bytes in
 * small pieces.
 */
#include "export/yolo_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "export/export_box.h"
#include "testing/generated_entries.h"

namespace annosift {
namespace {

// A spool that hands its bytes back in chunks of 5 bytes.
class ChunkedSpool : public StringSpool {
 public:
  Status read_back(
      const std::function<Status(std::string_view)>& consume) override {
    // Five bytes is less than a label line, so lines arrive cut at arbitrary places and the
    // reading side has to join them.
    for (size_t k = 0; k < bytes().size(); k += 5) {
      Status s = consume(std::string_view(bytes()).substr(k, 5));
      // Passes the consumer's status on at once, so that a consumer can end the reading early.
      if (!s.ok()) return s;
    }
    return Status();
  }
};

// One call of the callback given to YoloWriter::finish(), kept for comparison.
struct LabelFile {
  std::string stem;
  std::string text;
};

std::vector<LabelFile> finish(YoloWriter& writer) {
  std::vector<LabelFile> files;
  const Status s =
      writer.finish([&](std::string_view stem, std::string_view text) {
        // Copies both views, because the writer reuses its text buffer for the next file.
        files.push_back({std::string(stem), std::string(text)});
        return Status();
      });
  EXPECT_TRUE(s.ok()) << s.ToString();
  return files;
}

// Reads classes.txt back: one name a line.
std::vector<std::string> class_names(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) names.push_back(line);
  return names;
}

// Checks that the label files are those of `entries` (with objects), in
// order: per line the class of the object's label in classes.txt, then
// the centre and the size of its pixel_box() over the image size.
void expect_exported(const std::vector<LabelFile>& files,
                     const std::string& classes_text,
                     const std::vector<ExportEntry>& entries) {
  const std::vector<std::string> names = class_names(classes_text);
  size_t file = 0;
  for (const ExportEntry& e : entries) {
    // finish() hands out no file for an entry without objects, so `file` does not advance here.
    if (e.objects.empty()) continue;
    SCOPED_TRACE(e.stem);
    ASSERT_LT(file, files.size());
    EXPECT_EQ(files[file].stem, e.stem);
    std::istringstream in(files[file++].text);
    for (const ExportObject& o : e.objects) {
      size_t index = names.size();
      double v[4];
      ASSERT_TRUE(in >> index >> v[0] >> v[1] >> v[2] >> v[3]);
      ASSERT_LT(index, names.size());
      // Compares names rather than numbers, so the check holds for any class order that
      // classes.txt and the label files share.
      EXPECT_EQ(names[index], o.label);
      const PixelBox b = pixel_box(o);
      const double w = static_cast<double>(e.width);
      const double h = static_cast<double>(e.height);
      // Half a unit of the sixth decimal, the most that rounding to six decimals can change a
      // value.
      EXPECT_NEAR(v[0], (b.x + b.width / 2) / w, 5e-7);
      EXPECT_NEAR(v[1], (b.y + b.height / 2) / h, 5e-7);
      EXPECT_NEAR(v[2], b.width / w, 5e-7);
      EXPECT_NEAR(v[3], b.height / h, 5e-7);
    }
    // Anything left after the last object's five numbers means that the file has more lines than
    // the entry has objects.
    std::string rest;
    EXPECT_FALSE(in >> rest) << "a line too many: " << rest;
  }
  // Catches files beyond those of the entries, which the loop would not look at.
  EXPECT_EQ(files.size(), file);
}

TEST(YoloWriter, WritesTheWorkedBoxWithSixDecimals) {
  StringSpool spool;
  YoloWriter writer(spool, ExportClasses());
  // The first box covers columns 11 to 30 and rows 21 to 25, both ends included, so it is 20 by 5
  // pixels from (10, 20). Its centre is (20, 22.5), or 0.2 and 0.45 of 100 by 50. The last box is
  // a single pixel in the far corner: 1/100 wide, 1/50 high, centred on 99.5 and 49.5.
  ASSERT_TRUE(writer
                  .add(export_entry("a", 100, 50,
                                    {export_object("dog", 11, 21, 30, 25),
                                     export_object("cat", 1, 1, 100, 50),
                                     export_object("dog", 100, 50, 100, 50)}))
                  .ok());
  const std::vector<LabelFile> files = finish(writer);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].stem, "a");
  // "dog" was added first but ends up as class 1, since "cat" sorts before it; the lines
  // themselves keep the order of the objects.
  EXPECT_EQ(files[0].text,
            "1 0.200000 0.450000 0.200000 0.100000\n"
            "0 0.500000 0.500000 1.000000 1.000000\n"
            "1 0.995000 0.990000 0.010000 0.020000\n");
  EXPECT_EQ(writer.classes_text(), "cat\ndog\n");
}

TEST(YoloWriter, IndicesFollowTheLabelsInByteOrderWhateverOrderTheyCome) {
  // Labels come out of order and across entries, one entry has no objects, and one stem holds a
  // line feed and a byte that is not UTF-8, which the spool must carry unchanged.
  const std::vector<ExportEntry> entries = {
      export_entry("first", 640, 480,
                   {export_object("person", 11, 21, 300, 250),
                    export_object("car", 1, 1, 2, 2)}),
      export_entry("no objects", 640, 480, {}),
      export_entry("line\nfeed \xff stem", 333, 777,
                   {export_object("bike", 2.5, 3.25, 70, 90),
                    export_object("car", 5, 5, 6, 6),
                    export_object("Zebra", 1, 1, 333, 777)}),
  };
  ChunkedSpool spool;
  YoloWriter writer(spool, ExportClasses());
  for (const ExportEntry& e : entries) ASSERT_TRUE(writer.add(e).ok());
  const std::vector<LabelFile> files = finish(writer);
  expect_exported(files, writer.classes_text(), entries);
  // Byte order puts the capital Z before all lower-case letters.
  EXPECT_EQ(writer.classes_text(), "Zebra\nbike\ncar\nperson\n");
  // The entry without objects is skipped, so the third entry is the second file.
  EXPECT_EQ(files[1].stem, "line\nfeed \xff stem");
}

// The refused characters go beyond line feed and carriage return: they include vertical tab,
// U+001E, U+0085 and U+2029, and an empty label is refused too. Some literals are split in two
// because a hex escape would otherwise take the following "b" as another digit.
TEST(YoloWriter, ALabelClassesTxtCannotHoldIsRefusedWithoutAList) {
  const struct {
    const char* label;
    const char* cause;
  } cases[] = {
      {"a\rb", "label \"a\\rb\" holds a line break"},
      {"a\vb", "label \"a\\u000bb\" holds a line break"},
      {"a\x1e"
       "b",
       "label \"a\\u001eb\" holds a line break"},
      {"a\xc2\x85"
       "b",
       "label \"a\\u0085b\" holds a line break"},
      {"a\xe2\x80\xa9"
       "b",
       "label \"a\\u2029b\" holds a line break"},
      {"", "label \"\" is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    StringSpool spool;
    YoloWriter writer(spool, ExportClasses());
    // The bad label comes second, after one that is fine, so the checks below also show that the
    // good label was not numbered or spooled.
    const Status s = writer.add(export_entry(
        "a", 10, 10,
        {export_object("ok", 1, 1, 5, 5), export_object(c.label, 1, 1, 5, 5)}));
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.cause(), std::string("kept object 2: ") + c.cause +
                             ", which classes.txt cannot hold");
    EXPECT_TRUE(finish(writer).empty());
    // Stays empty only if "ok" did not enter the classes before its entry was refused.
    EXPECT_EQ(writer.classes_text(), "");
  }
}

// Asked for the first n files, it hands out those alone, whatever follows
// them in the spool.
TEST(YoloWriter, FinishHandsOutTheFirstFilesAskedFor) {
  // Runs from no files to one more than there are. Asking for 3 or 4 reaches the end of the spool,
  // where the last file is handed out without a stem line after it.
  for (const uint64_t asked : {0, 1, 2, 3, 4}) {
    StringSpool spool;
    YoloWriter writer(spool, ExportClasses());
    for (const char* stem : {"a", "b", "c"}) {
      ASSERT_TRUE(writer
                      .add(export_entry(stem, 10, 10,
                                        {export_object(stem, 1, 1, 5, 5)}))
                      .ok());
    }
    std::vector<std::string> stems;
    const Status s = writer.finish(
        [&](std::string_view stem, std::string_view text) {
          // Each stem doubles as the label of its only object, so the expected index follows from
          // the stem's letter: "b" gives 1.
          stems.emplace_back(stem);
          // Each file's text is final: the labels sorted, a to c.
          EXPECT_EQ(text.substr(0, 2), std::to_string(stem[0] - 'a') + " ");
          return Status();
        },
        asked);
    // Ending the reading early is a success to the caller, not a cancelled status.
    EXPECT_TRUE(s.ok()) << asked;
    const std::vector<std::string> all = {"a", "b", "c"};
    // The limit of 3 keeps the expected range inside the list when 4 are asked for.
    EXPECT_EQ(stems,
              std::vector<std::string>(
                  all.begin(), all.begin() + std::min<uint64_t>(asked, 3)))
        << asked;
  }
}

// (A spool it did not write is refused in export_writer_test.cc.)
TEST(YoloWriter, FinishStopsAtTheFirstFailure) {
  StringSpool spool;
  YoloWriter writer(spool, ExportClasses());
  ASSERT_TRUE(
      writer.add(export_entry("a", 10, 10, {export_object("x", 1, 1, 5, 5)}))
          .ok());
  ASSERT_TRUE(
      writer.add(export_entry("b", 10, 10, {export_object("x", 1, 1, 5, 5)}))
          .ok());
  std::vector<std::string> stems;
  // The callback fails on its first call, so a second stem in the list would mean that the writer
  // went on after the failure.
  const Status s = writer.finish([&](std::string_view stem, std::string_view) {
    stems.emplace_back(stem);
    return Status::IoError("out/labels/a.txt", 28);
  });
  // The callback's own status comes back, not one made by the spool reading.
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(stems, std::vector<std::string>{"a"});
}

TEST(YoloWriter, DataYamlEscapesWhatYamlTakesForUnprintableOrALineBreak) {
  StringSpool spool;
  YoloWriter writer(spool, ExportClasses());
  // The three labels start with a, b and c, so their order in the list is known. The first two
  // hold DEL, C1 controls and the noncharacters U+FFFE and U+FFFF; the third holds characters that
  // stay as they are, plus a tab.
  ASSERT_TRUE(
      writer
          .add(export_entry(
              "a", 10, 10,
              {export_object("a\x7f"
                             "b\xc2\x80\xc2\x9f",
                             1, 1, 5, 5),
               export_object("b\xef\xbf\xbe\xef\xbf\xbf", 1, 1, 5, 5),
               export_object("c\xc2\xa0\xc3\xa9\xe7\x8c\xab\t", 1, 1, 5, 5)}))
          .ok());
  const std::string yaml =
      writer.data_yaml("/r\xc2\x85\xe2\x80\xa8\xe2\x80\xa9", {"t", "", ""});
  EXPECT_NE(yaml.find("path: \"/r\\u0085\\u2028\\u2029\"\n"), yaml.npos)
      << yaml;
  EXPECT_NE(yaml.find("names: [\"a\\u007fb\\u0080\\u009f\", "
                      "\"b\\ufffe\\uffff\", "
                      "\"c\xc2\xa0\xc3\xa9\xe7\x8c\xab\\t\"]\n"),
            yaml.npos)
      << yaml;
}

TEST(YoloWriter, DataYamlNamesTheRootTheImagesAndTheClasses) {
  StringSpool spool;
  YoloWriter writer(spool, ExportClasses());
  ASSERT_TRUE(writer
                  .add(export_entry("a", 10, 10,
                                    {export_object("say \"hi\"", 1, 1, 5, 5),
                                     export_object("car", 1, 1, 5, 5)}))
                  .ok());
  // With no val list the train list stands in for it, and with no test list the line is left out.
  // Quotes in the root and in a class name are escaped alike.
  EXPECT_EQ(writer.data_yaml("/data/out \"x\"", {"train.txt", "", ""}),
            "path: \"/data/out \\\"x\\\"\"\n"
            "train: \"train.txt\"\n"
            "val: \"train.txt\"\n"
            "nc: 2\n"
            "names: [\"car\", \"say \\\"hi\\\"\"]\n");
  EXPECT_EQ(writer.data_yaml("/d", {"train.txt", "val.txt", "test.txt"}),
            "path: \"/d\"\n"
            "train: \"train.txt\"\n"
            "val: \"val.txt\"\n"
            "test: \"test.txt\"\n"
            "nc: 2\n"
            "names: [\"car\", \"say \\\"hi\\\"\"]\n");
  // Unlike data.yaml, each list carries the root in its own path and nothing is quoted.
  EXPECT_EQ(writer.darknet_data("/d", {"train.txt", "val.txt", ""}),
            "classes = 2\n"
            "train = /d/train.txt\n"
            "valid = /d/val.txt\n"
            "names = /d/classes.txt\n"
            "backup = backup/\n");
}

}  // namespace
}  // namespace annosift
