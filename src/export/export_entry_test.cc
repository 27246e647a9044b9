/*
 * Checks the reading of objects and of the image size on small XML strings, from the text through
 * to the values or the exact cause of failure. parse() and box() build the input, and the tables
 * run one call per case, with SCOPED_TRACE naming the input that failed. The failure tests compare
 * code, path and cause, so a changed wording of a message breaks them.
 */
#include "export/export_entry.h"

#include <gtest/gtest.h>

#include "xml/xml_parser.h"

namespace annosift {
namespace {

const char kPath[] = "in/Annotations/a.xml";

// A parse failure is recorded and the tree returned all the same, because ASSERT_TRUE cannot be
// used in a function that returns a value.
Document parse(const std::string& xml) {
  Document tree;
  const Status s = parse_xml_buffer(xml, kPath, &tree);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return tree;
}

// Takes the bounds as strings, so that a case can hold text that is no number, such as "one".
std::string box(const std::string& xmin, const std::string& ymin,
                const std::string& xmax, const std::string& ymax) {
  return "<bndbox><xmin>" + xmin + "</xmin><ymin>" + ymin + "</ymin><xmax>" +
         xmax + "</xmax><ymax>" + ymax + "</ymax></bndbox>";
}

TEST(ReadExportObjects, ReadsLabelBoundsAndFlagsOfEveryObjectInOrder) {
  // The object inside the part element must not be counted, since only direct children of the root
  // are read. The last one has its name after its bndbox and its bounds in another order, so a
  // reader going by position would fail.
  const Document tree = parse(
      "<annotation><size><width>100</width><height>50</height></size>"
      "<object><name>dog</name><truncated>1</truncated>"
      "<difficult>0</difficult>" +
      box("11", "21", "30", "25") +
      "</object>"
      "<part><object><name>nested, not an object of the root</name>" +
      box("1", "1", "9", "9") +
      "</object></part>"
      "<object><bndbox><ymin> 2.5 </ymin><xmin>1</xmin><ymax>8</ymax>"
      "<xmax>7e0</xmax></bndbox><name> a \"cat\" </name></object>"
      "</annotation>");
  std::vector<ExportObject> objects;
  const Status s = read_export_objects(tree, kPath, &objects);
  ASSERT_TRUE(s.ok()) << s.ToString();
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].label, "dog");
  EXPECT_EQ(objects[0].xmin, 11);
  EXPECT_EQ(objects[0].ymin, 21);
  EXPECT_EQ(objects[0].xmax, 30);
  EXPECT_EQ(objects[0].ymax, 25);
  // Comparing the optional with 0 also demands that it has a value: an empty optional is not equal
  // to 0, so an absent flag and a flag of 0 stay apart.
  EXPECT_EQ(objects[0].difficult, 0);
  EXPECT_EQ(objects[0].truncated, 1);
  // The label byte for byte, the bounds by their tags, the flags absent.
  EXPECT_EQ(objects[1].label, " a \"cat\" ");
  EXPECT_EQ(objects[1].xmin, 1);
  EXPECT_EQ(objects[1].ymin, 2.5);
  EXPECT_EQ(objects[1].xmax, 7);
  EXPECT_EQ(objects[1].ymax, 8);
  EXPECT_FALSE(objects[1].difficult.has_value());
  EXPECT_FALSE(objects[1].truncated.has_value());
}

TEST(ReadExportObjects, AnAnnotationWithoutObjectsGivesNone) {
  // Starts with three elements to show that old contents are dropped, not kept.
  std::vector<ExportObject> objects(3);
  const Status s = read_export_objects(parse("<annotation/>"), kPath, &objects);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_TRUE(objects.empty());
}

TEST(ReadExportObjects, FailsOnAMissingNameOrBoundOrAFlagThatIsNoWholeNumber) {
  // A good object comes first, so each expected message must say 2, which shows that the number
  // follows the object's place.
  const std::string good =
      "<object><name>ok</name>" + box("1", "1", "5", "5") + "</object>";
  const struct {
    std::string second_object;
    std::string cause;
  } cases[] = {
      {"<object>" + box("1", "1", "5", "5") + "</object>",
       "kept object 2: no name"},
      {"<object><name>x</name></object>", "kept object 2: no bndbox"},
      {"<object><name>x</name><bndbox><xmin>1</xmin><ymin>1</ymin>"
       "<xmax>5</xmax></bndbox></object>",
       "kept object 2: no ymax to read"},
      {"<object><name>x</name>" + box("1", "one", "5", "5") + "</object>",
       "kept object 2: no ymin to read"},
      {"<object><name>x</name><difficult>yes</difficult>" +
           box("1", "1", "5", "5") + "</object>",
       "kept object 2: difficult: not a whole number: 'yes'"},
      {"<object><name>x</name><truncated>0.5</truncated>" +
           box("1", "1", "5", "5") + "</object>",
       "kept object 2: truncated: not a whole number: '0.5'"},
      {"<object><name>x</name><truncated>3000000000</truncated>" +
           box("1", "1", "5", "5") + "</object>",
       "kept object 2: truncated: not a whole number: '3000000000'"},
      {"<object><name>x</name><difficult></difficult>" +
           box("1", "1", "5", "5") + "</object>",
       "kept object 2: difficult: not a whole number: ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second_object);
    std::vector<ExportObject> objects;
    const Status s = read_export_objects(
        parse("<annotation>" + good + c.second_object + "</annotation>"), kPath,
        &objects);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.path(), kPath);
    EXPECT_EQ(s.cause(), c.cause);
  }
}

TEST(ReadExportSize, ReadsWholeNumbersAsCoordinatesAreWritten) {
  // 9007199254740992 is 2^53, the largest size accepted, and 1 is the smallest, so both ends of
  // the range are covered.
  const struct {
    const char* width;
    const char* height;
    uint64_t w, h;
  } cases[] = {
      {"500", "375", 500, 375},
      {" 640.0 ", "\n480\n", 640, 480},
      {"1e3", "1", 1000, 1},
      {"9007199254740992", "2", 9007199254740992u, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const Document tree =
        parse(std::string("<annotation><size><width>") + c.width +
              "</width><height>" + c.height +
              "</height><depth>3</depth></size></annotation>");
    uint64_t w = 0;
    uint64_t h = 0;
    const Status s = read_export_size(tree, kPath, &w, &h);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST(ReadExportSize, FailsWithoutAUsableSizeLeavingTheOutputsUnchanged) {
  // 1e300 is a whole number and is refused only for being above 2^53. In the last case width and
  // height stand directly under the root, where they do not count, so the width is reported
  // missing.
  const struct {
    const char* size;
    const char* cause;
  } cases[] = {
      {"", "no size/width"},
      {"<size><height>5</height></size>", "no size/width"},
      {"<size><width>5</width></size>", "no size/height"},
      {"<size><width>0</width><height>5</height></size>",
       "size/width is not a whole number above 0: '0'"},
      {"<size><width>5</width><height>-3</height></size>",
       "size/height is not a whole number above 0: '-3'"},
      {"<size><width>5.5</width><height>5</height></size>",
       "size/width is not a whole number above 0: '5.5'"},
      {"<size><width>5</width><height>big</height></size>",
       "size/height is not a whole number above 0: 'big'"},
      {"<size><width>inf</width><height>5</height></size>",
       "size/width is not a whole number above 0: 'inf'"},
      {"<size><width>1e300</width><height>5</height></size>",
       "size/width is not a whole number above 0: '1e300'"},
      {"<size><width></width><height>5</height></size>",
       "size/width is not a whole number above 0: ''"},
      {"<width>5</width><height>5</height>", "no size/width"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Nonzero and different from each other, so that a reset to 0 or a swap would show; where the
    // width is 5 and only the height is bad, the 7 must still be there.
    uint64_t w = 7;
    uint64_t h = 9;
    const Status s = read_export_size(
        parse(std::string("<annotation>") + c.size + "</annotation>"), kPath,
        &w, &h);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.path(), kPath);
    EXPECT_EQ(s.cause(),
              std::string("no usable size for the export: ") + c.cause);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(h, 9u);
  }
}

}  // namespace
}  // namespace annosift
