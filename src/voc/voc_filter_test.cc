/*
 * Tests filter_annotation() on real files: XML is written to a scratch directory, filtered, and
 * checked through the names left, the tree written back, the counters and the removal records. The
 * fixture's counters and tree live through a whole test, so the cases of a loop add to the same
 * counters and parse into the same tree. Counts are therefore compared as differences, or as zeros
 * that hold across the loop.
 */
#include "voc/voc_filter.h"

#include <gtest/gtest.h>

#include "testing/scratch_dir.h"
#include "xml/xml_writer.h"

namespace annosift {
namespace {

// Takes the bounds as raw text, so a case can hold blanks, exponents or something that is not a
// number.
std::string object(const std::string& name, const std::string& xmin,
                   const std::string& ymin, const std::string& xmax,
                   const std::string& ymax) {
  return "<object><name>" + name + "</name><bndbox><xmin>" + xmin +
         "</xmin><ymin>" + ymin + "</ymin><xmax>" + xmax + "</xmax><ymax>" +
         ymax + "</ymax></bndbox></object>";
}

class FilterTest : public ::testing::Test {
 protected:
  // Cleans `xml`, stored as <dir>/a.xml, adding to counters_.
  Status clean(const std::string& xml) {
    write_file(dir_ / "a.xml", xml);
    return filter_annotation(RealDisk(), dir_ / "a.xml", &counters_, &tree_);
  }
  // The names of the objects left directly under the root.
  std::string remaining() const {
    // Each name is followed by a space: two objects left give "k k2 ", none gives "". An object
    // without a name child does not fit here, as the id from find() is used as it stands.
    std::string names;
    for (Document::Id obj : tree_.find_all(tree_.root(), "object")) {
      const Document::Id name = tree_.find(obj, "name");
      names += std::string(tree_.text(name)) + " ";
    }
    return names;
  }
  std::string written() const {
    std::string out;
    EXPECT_TRUE(write_xml(tree_, "a.xml", &out).ok());
    return out;
  }

  ScratchDir dir_;
  RunCounters counters_;
  Document tree_;
};

TEST_F(FilterTest, RemovesInvalidAndExtremeBoxesAndCountsEachKind) {
  // Extents are cut to whole numbers before they are tested, and a long side six times the short
  // one is extreme: 6 by 1 and 12 by 2 go, 5 by 1 and 11 by 2 stay. So 6.9 by 1.9 counts as 6 by 1
  // and goes, though its raw ratio is about 3.6, and a width of 0.99 becomes 0 and is invalid. An
  // xmin of inf gives a width of minus infinity, which is invalid like the box from 50 to 10, not
  // an error.
  const struct {
    std::string objects;
    std::string remaining;
    uint64_t invalid_boxes;
    uint64_t extreme_boxes;
  } cases[] = {
      {object("k", "0", "0", "5", "1") + object("x", "0", "0", "6", "1"), "k ",
       0, 1},
      {object("k", "0", "0", "11", "2") + object("x", "0", "0", "12", "2") +
           object("k2", "0", "0", "2", "11") +
           object("x2", "0", "0", "2", "12"),
       "k k2 ", 0, 2},
      {object("x", "0", "0", "6.9", "1.9") + object("k", "0", "0", "5.99", "1"),
       "k ", 0, 1},
      {object("i", "0", "0", "0.99", "5") + object("k", "0", "0", "1", "1"),
       "k ", 1, 0},
      {object("i", "50", "0", "10", "5") + object("i2", "0", "9", "5", "3") +
           object("i3", "4", "4", "4", "9"),
       "", 3, 0},
      {object("k", "-10", "-10", "-2", "-5"), "k ", 0, 0},
      // Rejected objects in a row: none is skipped.
      {object("i", "0", "0", "0", "0") + object("x", "0", "0", "600", "1") +
           object("i2", "0", "0", "0", "0") + object("k", "1", "1", "9", "9"),
       "k ", 2, 1},
      {object("i", "inf", "0", "5", "5") + object("k", "1", "1", "9", "9"),
       "k ", 1, 0},
      {object("k", " \n 12.5\t", "1e0", "1e2", "30"), "k ", 0, 0},
      {"", "", 0, 0},
  };
  for (const auto& c : cases) {
    // The counters run on from case to case, so a case is measured against this copy.
    RunCounters before = counters_;
    ASSERT_TRUE(clean("<annotation>" + c.objects + "</annotation>").ok())
        << c.objects;
    EXPECT_EQ(remaining(), c.remaining) << c.objects;
    EXPECT_EQ(counters_.removed(RemovalReason::invalid) -
                  before.removed(RemovalReason::invalid),
              c.invalid_boxes)
        << c.objects;
    // A file counts once for a reason however many boxes it lost: three invalid boxes still add 1.
    EXPECT_EQ(counters_.files_with(RemovalReason::invalid) -
                  before.files_with(RemovalReason::invalid),
              c.invalid_boxes > 0 ? 1u : 0u)
        << c.objects;
    EXPECT_EQ(counters_.removed(RemovalReason::extreme_aspect) -
                  before.removed(RemovalReason::extreme_aspect),
              c.extreme_boxes)
        << c.objects;
    EXPECT_EQ(counters_.files_with(RemovalReason::extreme_aspect) -
                  before.files_with(RemovalReason::extreme_aspect),
              c.extreme_boxes > 0 ? 1u : 0u)
        << c.objects;
    // These two stay 0 even for the file whose three boxes are all removed.
    EXPECT_EQ(counters_.all_labels_removed, 0u);
    EXPECT_EQ(counters_.entries, 0u);
  }
}

TEST_F(FilterTest, RecordsEachRemovalAsTheFileHadIt) {
  Removals removals;
  // The third object has two names, of which the first counts although it follows the bndbox. The
  // fourth has no name and so no label, while the empty name of the fifth gives the label "".
  write_file(dir_ / "a.xml",
             "<a>" + object("keep", "1", "1", "9", "9") +
                 object("thin", " 0 ", "0", "0.99", "5") +
                 "<object><bndbox><xmin>0</xmin><ymin>0</ymin><xmax>60</xmax>"
                 "<ymax>1e1</ymax></bndbox><name>late</name><name>x</name>"
                 "</object>"
                 "<object><bndbox><xmin>3</xmin><ymin>0</ymin><xmax>0</xmax>"
                 "<ymax>9</ymax></bndbox></object>"
                 "<object><name/><bndbox><xmin>0</xmin><ymin>0</ymin>"
                 "<xmax>1e30</xmax><ymax>1</ymax></bndbox></object></a>");
  ASSERT_TRUE(filter_annotation(RealDisk(), dir_ / "a.xml", &counters_, &tree_,
                                &removals)
                  .ok());
  EXPECT_EQ(removals.objects, 5u);
  EXPECT_EQ(removals.kept(), 1u);
  ASSERT_EQ(removals.removed.size(), 4u);
  // Bounds are recorded as the file's text, but width and height as cut extents: "thin" runs from
  // " 0 " to "0.99" and has width 0. Positions count the kept object too, so the first record has
  // 2. The width of 1e30 has to come through although no 64-bit integer holds it.
  const struct {
    uint64_t position;
    RemovalReason reason;
    bool has_label;
    std::string label, xmin, ymin, xmax, ymax;
    double width, height;
  } expected[] = {
      {2, RemovalReason::invalid, true, "thin", " 0 ", "0", "0.99", "5", 0, 5},
      {3, RemovalReason::extreme_aspect, true, "late", "0", "0", "60", "1e1",
       60, 10},
      {4, RemovalReason::invalid, false, "", "3", "0", "0", "9", 0, 9},
      {5, RemovalReason::extreme_aspect, true, "", "0", "0", "1e30", "1", 1e30,
       1},
  };
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const RemovedObject& r = removals.removed[k];
    EXPECT_EQ(r.position, expected[k].position);
    EXPECT_EQ(r.reason, expected[k].reason);
    EXPECT_EQ(r.has_label, expected[k].has_label);
    EXPECT_EQ(r.label, expected[k].label);
    EXPECT_EQ(r.bounds[0], expected[k].xmin);
    EXPECT_EQ(r.bounds[1], expected[k].ymin);
    EXPECT_EQ(r.bounds[2], expected[k].xmax);
    EXPECT_EQ(r.bounds[3], expected[k].ymax);
    EXPECT_EQ(r.width, expected[k].width);
    EXPECT_EQ(r.height, expected[k].height);
  }
  EXPECT_EQ(remaining(), "keep ");

  // Reused for the next file, the record starts afresh.
  write_file(dir_ / "a.xml", "<a/>");
  ASSERT_TRUE(filter_annotation(RealDisk(), dir_ / "a.xml", &counters_, &tree_,
                                &removals)
                  .ok());
  EXPECT_EQ(removals.objects, 0u);
  EXPECT_TRUE(removals.removed.empty());
}

TEST_F(FilterTest, JudgesOnlyPlainObjectsDirectlyUnderTheRoot) {
  // This box has no extent, so an object that was judged would be counted as invalid; a count of 0
  // shows that nested, capitalised and namespaced ones are passed over.
  const std::string bad =
      "<bndbox><xmin>0</xmin><ymin>0</ymin><xmax>0</xmax>"
      "<ymax>0</ymax></bndbox>";
  const std::string xml = "<annotation xmlns:v='urn:v'><part><object>" + bad +
                          "</object></part><Object>" + bad +
                          "</Object><v:object>" + bad +
                          "</v:object></annotation>";
  ASSERT_TRUE(clean(xml).ok());
  EXPECT_EQ(counters_.removed(RemovalReason::invalid), 0u);
  EXPECT_EQ(written(), "<annotation xmlns:v=\"urn:v\"><part><object>" + bad +
                           "</object></part><Object>" + bad +
                           "</Object><v:object>" + bad +
                           "</v:object></annotation>");

  // With a default namespace no element is a plain "object".
  ASSERT_TRUE(clean("<annotation xmlns='urn:d'><object>" + bad +
                    "</object></annotation>")
                  .ok());
  EXPECT_EQ(counters_.removed(RemovalReason::invalid), 0u);
}

TEST_F(FilterTest, ReadsTheFirstBoxAndTheFirstOfEachCoordinate) {
  // Either wrong choice would remove the object: an xmin of 99 gives a width of -90, and the
  // second bndbox has no extent.
  ASSERT_TRUE(
      clean("<a><object><name>k</name><bndbox><xmin>0</xmin><xmin>99</xmin>"
            "<ymin>0</ymin><xmax>9</xmax><ymax>9</ymax></bndbox>"
            "<bndbox><xmin>0</xmin><ymin>0</ymin><xmax>0</xmax><ymax>0"
            "</ymax></bndbox></object></a>")
          .ok());
  EXPECT_EQ(remaining(), "k ");
}

TEST_F(FilterTest, RemovedObjectTakesItsTailAndTheRestStaysAsParsed) {
  ASSERT_TRUE(
      clean("<a>\n  <object q='1'><name>k</name><bndbox><xmin> 1 </xmin>"
            "<ymin>1</ymin><xmax>9</xmax><ymax>9</ymax></bndbox></object>\n"
            "  " +
            object("i", "0", "0", "0", "0") + "\n</a>")
          .ok());
  // The line break and blanks before the removed object are the tail of the kept one and stay; the
  // line break after it is its own tail and goes. That is why "\n  " stands before the closing
  // tag.
  EXPECT_EQ(
      written(),
      "<a>\n  <object q=\"1\"><name>k</name><bndbox><xmin> 1 </xmin>"
      "<ymin>1</ymin><xmax>9</xmax><ymax>9</ymax></bndbox></object>\n  </a>");
}

TEST_F(FilterTest, UnusableObjectsEndTheRunWithoutCounting) {
  // Holds three bounds and is left unclosed, so that a case can add its own ymax or none.
  const std::string b = "<bndbox><xmin>0</xmin><ymin>0</ymin><xmax>9</xmax>";
  // Text on both sides of an XML comment is joined, so the CDATA case reads as '7px'. In the last
  // case both bounds are finite, but 1e308 minus -1e308 is beyond the range of a double and the
  // width becomes infinite.
  const struct {
    std::string objects;
    std::string cause;
  } cases[] = {
      {"<object><name>n</name></object>", "object 1: no bndbox"},
      {"<object>" + b + "</bndbox></object>", "object 1: bndbox has no ymax"},
      {object("i", "0", "0", "0", "0") + object("k", "0", "0", "9", "12px"),
       "object 2: ymax: not a number: '12px'"},
      {object("k", "0", "0", "9", ""), "object 1: ymax: not a number: ''"},
      {object("k", "1,5", "0", "9", "9"),
       "object 1: xmin: not a number: '1,5'"},
      {"<object>" + b +
           "<ymax><![CDATA[]]>7<!--c-->px</ymax></bndbox></object>",
       "object 1: ymax: not a number: '7px'"},
      // All four coordinates are read, and both extents converted, before
      // any test: a zero width does not save the box from failing.
      {object("k", "0", "0", "0", "x"), "object 1: ymax: not a number: 'x'"},
      {object("k", "0", "nan", "0", "9"),
       "object 1: box extent is not finite (xmin=0 ymin=nan xmax=0 ymax=9)"},
      {object("k", "0", "0", "inf", "9"),
       "object 1: box extent is not finite (xmin=0 ymin=0 xmax=inf ymax=9)"},
      {object("k", "-inf", "0", "5", "9"),
       "object 1: box extent is not finite (xmin=-inf ymin=0 xmax=5 ymax=9)"},
      {object("k", "-1e308", "0", "1e308", "9"),
       "object 1: box extent is not finite (xmin=-1e+308 ymin=0 xmax=1e+308 "
       "ymax=9)"},
  };
  for (const auto& c : cases) {
    const Status s = clean("<annotation>" + c.objects + "</annotation>");
    EXPECT_EQ(s.code(), Status::Code::kBadContent) << c.objects;
    EXPECT_EQ(s.ToString(), dir_ / "a.xml: " + c.cause);
    // The third case has an invalid box ahead of the unreadable one; a file that fails must not
    // leave even that one counted.
    EXPECT_EQ(counters_.removed(RemovalReason::invalid), 0u);
    EXPECT_EQ(counters_.files_with(RemovalReason::invalid), 0u);
    EXPECT_EQ(counters_.removed(RemovalReason::extreme_aspect), 0u);
  }
}

TEST_F(FilterTest, ReportsReadFailures) {
  // With b.txt present, the failure below also shows that a file of the same stem does not stand
  // in for b.xml.
  write_file(dir_ / "b.txt", "<a/>");
  const Status missing =
      filter_annotation(RealDisk(), dir_ / "b.xml", &counters_, &tree_);
  EXPECT_EQ(missing.code(), Status::Code::kIoError);
  EXPECT_EQ(missing.ToString(), dir_ / "b.xml: No such file or directory");

  const Status malformed = clean("<a>\n<b></a>");
  // 2:6 is the name in the closing tag, the sixth character of the second line.
  EXPECT_EQ(malformed.ToString(), dir_ / "a.xml:2:6: mismatched tag");
}

}  // namespace
}  // namespace annosift
