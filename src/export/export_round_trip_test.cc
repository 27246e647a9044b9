// The writers' output, put in files as the run will put it, read back by
// tests/export/check_export.py, which knows nothing of this code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "export/coco_writer.h"
#include "export/yolo_writer.h"
#include "testing/scratch_dir.h"
#include "voc/voc_sample.h"
#include "xml/xml_parser.h"

namespace annosift {
namespace {

// Collects the COCO file in memory; export_all() puts it on disk once finish() has succeeded.
class StringSink : public ExportSink {
 public:
  Status write(std::string_view bytes) override {
    bytes_.append(bytes);
    return Status();
  }
  std::string bytes_;
};

// `name` and `flags` go in as raw XML, so the caller escapes them. std::to_string() writes six
// decimals, and that rounded text, not the double passed in, is what the annotation holds for the
// writers to read.
std::string object_xml(const std::string& name, const std::string& flags,
                       double xmin, double ymin, double xmax, double ymax) {
  const auto text = [](double v) { return std::to_string(v); };
  return "<object><name>" + name + "</name>" + flags + "<bndbox><xmin>" +
         text(xmin) + "</xmin><ymin>" + text(ymin) + "</ymin><xmax>" +
         text(xmax) + "</xmax><ymax>" + text(ymax) +
         "</ymax></bndbox></object>";
}

// Builds an output root in a scratch directory, exports its annotations through both writers and
// runs the Python checker over the result. A test calls add_entry() for each entry, then
// export_all() once, then check().
class ExportRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs an empty program to see whether python3 starts. A skip in SetUp() also keeps the test
    // body from running, so a machine without Python does not count as a failure.
    if (std::system("python3 -c '' 2>/dev/null") != 0) {
      GTEST_SKIP() << "no python3";
    }
    make_dirs_or_die(out_ / "Annotations");
    make_dirs_or_die(out_ / "JPEGImages");
    make_dirs_or_die(out_ / "labels");
  }

  // Writes a cleaned annotation and its image into the output root.
  void add_entry(const std::string& stem, const std::string& xml) {
    write_file(out_ / ("Annotations/" + stem + ".xml"), xml);
    // A few bytes of text, not a real picture, which is why export_all() takes the declared size
    // as the frame.
    write_file(out_ / ("JPEGImages/" + stem + ".jpg"), "image " + stem);
    // The order of the calls is the order in which export_all() feeds the writers.
    stems_.push_back(stem);
  }

  // Exports the entries through both writers into the output root.
  void export_all(const ExportClasses& classes) {
    // The sink and the spools are declared ahead of the writers that use them, so they are
    // destroyed after them.
    StringSink coco_file;
    StringSpool coco_spool;
    StringSpool yolo_spool;
    CocoWriter coco(coco_file, coco_spool, classes);
    YoloWriter yolo(yolo_spool, classes);
    // One source serves all the entries, its tree being parsed anew for each.
    VocSource source;
    for (const std::string& stem : stems_) {
      const std::string path = out_ / ("Annotations/" + stem + ".xml");
      ASSERT_TRUE(parse_xml_buffer(read_file(path), path, &source.tree).ok());
      Sample sample;
      read_voc_sample(path, &source, &sample);
      sample.stem = stem;
      sample.image = stem + ".jpg";
      sample.frame = sample.declared.size;
      ExportEntry entry;
      const Status s = export_entry_of(sample, &entry);
      ASSERT_TRUE(s.ok()) << s.ToString();
      ASSERT_TRUE(coco.add(entry).ok());
      ASSERT_TRUE(yolo.add(entry).ok());
    }
    // The bytes are taken only after finish(), since the class ids are not final until every label
    // is known.
    ASSERT_TRUE(coco.finish().ok());
    write_file(out_ / "annotations.json", coco_file.bytes_);
    // An entry without objects would get no call, and so no label file; every entry these tests
    // add has at least one object.
    ASSERT_TRUE(yolo.finish([&](std::string_view stem, std::string_view text) {
                      write_file(
                          out_ / ("labels/" + std::string(stem) + ".txt"),
                          std::string(text));
                      return Status();
                    })
                    .ok());
    write_file(out_ / "classes.txt", yolo.classes_text());
    write_file(out_ / "data.yaml",
               yolo.data_yaml(out_.path(), {"JPEGImages", "", ""}));
  }

  // The checker's exit status on the output root.
  int check(const std::string& options = "") {
    const std::string command =
        "python3 " ANNOSIFT_SOURCE_DIR "/tests/export/check_export.py '" +
        out_.path() + "' --formats=coco,yolo " + options;
    return std::system(command.c_str());
  }

  ScratchDir out_;
  std::vector<std::string> stems_;
};

TEST_F(ExportRoundTripTest, EveryBoxReadsBackAsTheAnnotationHasIt) {
  // The second box fills the whole image, from 1 to 100 and from 1 to 50, and its label holds
  // outer blanks, quotes, an ampersand, a backslash and a non-ASCII letter.
  add_entry("a",
            "<annotation><size><width>100</width><height>50</height>"
            "</size>" +
                object_xml("dog",
                           "<difficult>0</difficult>"
                           "<truncated>1</truncated>",
                           11, 21, 30, 25) +
                object_xml(" a \"q\" &amp; \\ \xc3\xa9 ", "", 1, 1, 100, 50) +
                "</annotation>");
  // Covers a stem with a space, sides written with blanks or a zero fraction, and bounds that are
  // not whole.
  add_entry("b c",
            "<annotation><size><width> 640 </width><height>480.0"
            "</height></size>" +
                object_xml("car", "<difficult>1</difficult>", 2.5, 3.25, 7, 9) +
                object_xml("dog", "", 5, 5, 6, 6) + "</annotation>");
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937_64 random(11);
  // Every box within the image of 800 by 600, as the export asks.
  std::uniform_real_distribution<double> corner(1, 300);
  // A corner and an extent add up to 600 at most, which fits the height of 600 as well as the
  // width of 800.
  std::uniform_real_distribution<double> extent(1, 300);
  const char* labels[] = {"tv", "Dog", "person", "car", "bike"};
  for (int k = 0; k < 100; ++k) {
    std::string xml =
        "<annotation><size><width>800</width><height>600"
        "</height></size>";
    // Gives k % 4 + 1 objects, from one to four. The first object's label index is k * 3 % 5,
    // which runs 0, 3, 1, 4, 2 and so reaches all five labels.
    for (int n = 0; n <= k % 4; ++n) {
      const double x = corner(random);
      const double y = corner(random);
      xml += object_xml(labels[(k * 3 + n) % 5], "", x, y, x + extent(random),
                        y + extent(random));
    }
    add_entry("r" + std::to_string(k), xml + "</annotation>");
  }
  export_all(ExportClasses());
  EXPECT_EQ(check(), 0);
  // The checker tells the class order apart.
  EXPECT_NE(check("--classes=tv,Dog,person,car,bike"), 0);
}

TEST_F(ExportRoundTripTest, AGivenClassListReadsBackInItsOrder) {
  add_entry("a",
            "<annotation><size><width>10</width><height>10</height>"
            "</size>" +
                object_xml("dog", "", 1, 1, 5, 5) +
                object_xml("cat", "", 2, 2, 9, 9) + "</annotation>");
  ExportClasses classes;
  // No object is a bus, yet the class must hold its place: dog 0, bus 1, cat 2.
  ASSERT_TRUE(ExportClasses::FromList({"dog", "bus", "cat"}, &classes).ok());
  export_all(classes);
  EXPECT_EQ(check("--classes=dog,bus,cat"), 0);
  // The labels met, in byte order, would be cat and dog, which this output does not match.
  EXPECT_NE(check(), 0);
}

// Many of these labels would be misread as plain YAML scalars: some hold quotes, a colon, a hash
// or brackets, one has outer blanks, and yes and ~ can be taken for a boolean and for null.
// References such as &#x7f; become the characters themselves when the XML is parsed.
TEST_F(ExportRoundTripTest, EveryLabelReadsBackFromClassesTxtAndDataYaml) {
  // As XML text: the checker reads the names back from the annotations.
  const char* labels[] = {
      "dog",
      "\xc3\xa9t\xc3\xa9 \xe7\x8c\xab",
      "a &quot;b&quot;: 'c' # d",
      "- [x, {y}] &amp; *z !t %u @v `w` |",
      "  spaced  ",
      "yes",
      "~",
      "del&#x7f;",
      "c1&#x90;&#x9f;",
      "nbsp&#xa0;",
      "tab&#9;in",
      "back\\slash",
  };
  std::string xml =
      "<annotation><size><width>10</width><height>10</height>"
      "</size>";
  // Every label gets the same box, so the objects differ in nothing but their names.
  for (const char* label : labels) xml += object_xml(label, "", 1, 1, 5, 5);
  add_entry("a", xml + "</annotation>");
  export_all(ExportClasses());
  EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace annosift
