/*
 * Tests append_voc_annotation() in three ways: against the exact text expected, by a round trip
 * through the XML parser and read_voc_sample(), and with text it has to refuse. The helpers
 * object() and entry_of() build the entries; the tests set flags or a different file name on top
 * of them.
 */
#include "export/voc_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "voc/voc_sample.h"
#include "xml/xml_parser.h"

namespace annosift {
namespace {

// Leaves `difficult` and `truncated` unset, so a test that wants a flag sets it afterwards.
ExportObject object(std::string label, double xmin, double ymin, double xmax,
                    double ymax) {
  ExportObject o;
  o.label = std::move(label);
  o.xmin = xmin;
  o.ymin = ymin;
  o.xmax = xmax;
  o.ymax = ymax;
  return o;
}

ExportEntry entry_of(std::vector<ExportObject> objects) {
  ExportEntry entry;
  entry.annotation_path = "in/labels/a.txt";
  // The ampersand makes each test that writes this entry escape the file name as well.
  entry.file_name = "a&b.png";
  entry.stem = "a&b";
  entry.width = 640;
  entry.height = 480;
  entry.objects = std::move(objects);
  return entry;
}

TEST(VocAnnotation, WritesTheEntryAsVocLaysItOut) {
  // Covers the name's escaping, a bound with a fraction and both flags; the flag of 0 must appear
  // as an element, while the cat, which has none, gets neither.
  ExportObject flagged = object("<dog>", 1, 2.5, 30, 40);
  flagged.difficult = 1;
  flagged.truncated = 0;
  std::string out;
  ASSERT_TRUE(append_voc_annotation(
                  entry_of({object("cat", 10, 20, 110, 220), flagged}), &out)
                  .ok());
  EXPECT_EQ(out,
            "<annotation>\n"
            "\t<folder>JPEGImages</folder>\n"
            "\t<filename>a&amp;b.png</filename>\n"
            "\t<size>\n\t\t<width>640</width>\n\t\t<height>480</height>\n"
            "\t</size>\n"
            "\t<object>\n\t\t<name>cat</name>\n\t\t<bndbox>\n"
            "\t\t\t<xmin>10</xmin>\n\t\t\t<ymin>20</ymin>\n"
            "\t\t\t<xmax>110</xmax>\n\t\t\t<ymax>220</ymax>\n"
            "\t\t</bndbox>\n\t</object>\n"
            "\t<object>\n\t\t<name>&lt;dog&gt;</name>\n"
            "\t\t<truncated>0</truncated>\n\t\t<difficult>1</difficult>\n"
            "\t\t<bndbox>\n"
            "\t\t\t<xmin>1</xmin>\n\t\t\t<ymin>2.5</ymin>\n"
            "\t\t\t<xmax>30</xmax>\n\t\t\t<ymax>40</ymax>\n"
            "\t\t</bndbox>\n\t</object>\n"
            "</annotation>\n");
}

// Read back by the VOC reader, every label, bound and flag is the one
// written, bounds to the last bit, also for values no short decimal gives.
TEST(VocAnnotation, ReadsBackAsTheEntryItWasMadeFrom) {
  // 0.1 + 0.2 is not the double 0.3, and nextafter gives the largest double below 480, so a bound
  // rounded to a few digits would come back different. The label mixes a tab, the one control
  // character let through, with an ampersand.
  ExportObject flagged = object("a b\tc & d", 0.1 + 0.2, 1.0 / 3, 1e-7,
                                std::nextafter(480.0, 0.0));
  flagged.difficult = 0;
  flagged.truncated = 1;
  const ExportEntry entry =
      entry_of({object("cat", 7.000000000001, 20, 639.999999, 480), flagged,
                object("\xc3\xa9t\xc3\xa9", 1, 1, 2, 2)});
  std::string xml;
  ASSERT_TRUE(append_voc_annotation(entry, &xml).ok());
  VocSource source;
  ASSERT_TRUE(parse_xml_buffer(xml, "a.xml", &source.tree).ok()) << xml;
  Sample sample;
  read_voc_sample("a.xml", &source, &sample);
  ASSERT_TRUE(sample.unreadable.ok()) << sample.unreadable.ToString();
  EXPECT_EQ(sample.declared.size.width, 640);
  EXPECT_EQ(sample.declared.size.height, 480);
  ASSERT_EQ(sample.objects.size(), entry.objects.size());
  for (size_t k = 0; k < entry.objects.size(); ++k) {
    const ExportObject& want = entry.objects[k];
    const SampleObject& got = sample.objects[k];
    EXPECT_EQ(got.label, want.label) << k;
    // Compares the doubles exactly, with no tolerance, since the shortest decimal has to read back
    // as the same double.
    EXPECT_EQ(got.box, (Box{want.xmin, want.ymin, want.xmax, want.ymax})) << k;
    EXPECT_EQ(got.difficult.has_value(), want.difficult.has_value()) << k;
    EXPECT_EQ(got.truncated.has_value(), want.truncated.has_value()) << k;
  }
  // The reader keeps the flags as text, so the loop compares only their presence and the values
  // are checked here.
  EXPECT_EQ(sample.objects[1].difficult, "0");
  EXPECT_EQ(sample.objects[1].truncated, "1");
}

TEST(VocAnnotation, RefusesWhatXmlCannotHold) {
  std::string out;
  // The bad label is in the second object, which shows that the check goes past the first and that
  // the message counts from 1.
  const Status label = append_voc_annotation(
      entry_of({object("ok", 1, 1, 2, 2), object("a\x01", 1, 1, 2, 2)}), &out);
  EXPECT_EQ(label.code(), Status::Code::kBadContent);
  EXPECT_EQ(label.ToString(),
            "in/labels/a.txt: kept object 2: its label holds a control "
            "character, which VOC's XML cannot hold");
  // With no objects there is no label to refuse, so the failure can only come from the file name.
  ExportEntry named = entry_of({});
  named.file_name = "a\nb.png";
  EXPECT_EQ(append_voc_annotation(named, &out).code(),
            Status::Code::kBadContent);
}

}  // namespace
}  // namespace annosift
