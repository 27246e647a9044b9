/*
 * Tests the reading of samples and the applying of edits on XML held in memory, with no judging in
 * between. read() parses a string into a VocSource and returns its Sample; written() turns the
 * tree back into text, so that the edit test compares the whole document.
 */
#include "voc/voc_sample.h"

#include <gtest/gtest.h>

#include <string>

#include "xml/xml_parser.h"
#include "xml/xml_writer.h"

namespace annosift {
namespace {

// Parses `xml` into `*source` and reads its sample.
Sample read(const std::string& xml, VocSource* source) {
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is reported
  // and the reading goes on.
  EXPECT_TRUE(parse_xml_buffer(xml, "a.xml", &source->tree).ok()) << xml;
  Sample sample;
  read_voc_sample("a.xml", source, &sample);
  return sample;
}

std::string written(const VocSource& source) {
  std::string out;
  EXPECT_TRUE(write_xml(source.tree, "a.xml", &out).ok());
  return out;
}

TEST(ReadVocSample, ReadsLabelsBoundsTextsAndFlags) {
  VocSource source;
  // The objects differ in what they lack: the first has no truncated, the second neither name nor
  // difficult. The element `other` must not be counted.
  const Sample s = read(
      "<a><object><name>cat</name><difficult>1</difficult><bndbox>"
      "<xmin> 1.5</xmin><ymin>2</ymin><xmax>3e1</xmax><ymax>40</ymax>"
      "</bndbox></object><object><bndbox><xmin>0</xmin><ymin>0</ymin>"
      "<xmax>1</xmax><ymax>1</ymax></bndbox><truncated>x</truncated>"
      "</object><other /></a>",
      &source);
  EXPECT_TRUE(s.unreadable.ok()) << s.unreadable.ToString();
  EXPECT_EQ(s.path, "a.xml");
  ASSERT_EQ(s.objects.size(), 2u);
  EXPECT_EQ(s.objects[0].position, 1u);
  EXPECT_EQ(s.objects[0].label, "cat");
  EXPECT_EQ(s.objects[0].box, (Box{1.5, 2, 30, 40}));
  // The text is kept beside the number parsed from it, blanks included: " 1.5" is 1.5 and "3e1" is
  // 30.
  EXPECT_EQ(s.objects[0].box_texts[0], " 1.5");
  EXPECT_EQ(s.objects[0].box_texts[2], "3e1");
  EXPECT_EQ(s.objects[0].difficult, "1");
  EXPECT_EQ(s.objects[0].truncated, std::nullopt);
  EXPECT_EQ(s.objects[1].position, 2u);
  EXPECT_EQ(s.objects[1].label, std::nullopt);
  // The flags are kept as plain text, so even "x" comes through.
  EXPECT_EQ(s.objects[1].truncated, "x");
  EXPECT_EQ(source.ids.size(), 2u);
}

TEST(ReadVocSample, StopsAtTheFirstObjectItCannotRead) {
  const std::string good =
      "<object><bndbox><xmin>0</xmin><ymin>0</ymin><xmax>9</xmax>"
      "<ymax>9</ymax></bndbox></object>";
  const struct {
    std::string object;
    const char* cause;
  } cases[] = {
      {"<object><name>x</name></object>", "object 2: no bndbox"},
      {"<object><bndbox><xmin>0</xmin><ymin>0</ymin><xmax>9</xmax>"
       "</bndbox></object>",
       "object 2: bndbox has no ymax"},
      {"<object><bndbox><xmin>0</xmin><ymin>12px</ymin><xmax>9</xmax>"
       "<ymax>9</ymax></bndbox></object>",
       "object 2: ymin: not a number: '12px'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    VocSource source;
    // The bad object stands between two good ones: one object left means that the first is kept
    // and the third is not reached. In the last two cases some bounds were already read, and the
    // object must be dropped all the same.
    const Sample s = read("<a>" + good + c.object + good + "</a>", &source);
    EXPECT_EQ(s.objects.size(), 1u);
    EXPECT_EQ(source.ids.size(), 1u);
    EXPECT_EQ(s.unreadable.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.unreadable.path(), "a.xml");
    EXPECT_EQ(s.unreadable.cause(), c.cause);
  }
}

TEST(ReadVocSample, ReadsTheDeclaredSizeAsWholeNumbersOnly) {
  // 6.5e2 passes as the whole number 650. One unusable side, be it negative, infinite, 0.5, 1e300
  // or missing, makes both sides 0. A size that is not a direct child of the root is not seen.
  const struct {
    std::string size;
    double width, height;
  } cases[] = {
      {"<size><width>650</width><height>480</height></size>", 650, 480},
      {"<size><height> 480\n</height><width>6.5e2</width></size>", 650, 480},
      {"<size><width>650</width><height>-480</height></size>", 0, 0},
      {"<size><width>inf</width><height>480</height></size>", 0, 0},
      {"<size><width>0.5</width><height>480</height></size>", 0, 0},
      {"<size><width>1e300</width><height>480</height></size>", 0, 0},
      {"<size><width>650</width></size>", 0, 0},
      {"<x><size><width>650</width><height>480</height></size></x>", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    VocSource source;
    const Sample s = read("<a>" + c.size + "</a>", &source);
    EXPECT_EQ(s.declared.size.width, c.width);
    EXPECT_EQ(s.declared.size.height, c.height);
  }
}

TEST(ApplyVocEdits, ChangesOnlyWhatTheEditsSay) {
  const std::string xml =
      "<a>\n  <!-- kept -->\n  <object><name>cat</name><pose>Left</pose>"
      "<bndbox><xmin>-5</xmin><ymin>2</ymin><xmax>30</xmax><ymax>40</ymax>"
      "</bndbox></object>\n  <object><name>dog</name><bndbox><xmin>1</xmin>"
      "<ymin>1</ymin><xmax>2</xmax><ymax>2</ymax></bndbox></object>\n"
      "  <object a=\"b\"><name>cow</name><bndbox><xmin>1</xmin><ymin>1</ymin>"
      "<xmax>9</xmax><ymax>9</ymax></bndbox></object>\n</a>";
  VocSource source;
  read(xml, &source);
  EditList edits;
  // The mask moves xmin alone, so of the four zeros just the first lands: xmin goes from -5 to 0
  // and ymin stays 2.
  edits.set_bounds(0, 0b0001, {0, 0, 0, 0});
  edits.remove(1, RemovalReason::too_small);
  // Indexes are those of the sample as read, so 2 is still the cow although the edit before
  // removes the dog.
  edits.rename(2, "bull");
  apply_voc_edits(edits, &source);
  // The XML comment is absent from the output, while the white space on both sides of it stays.
  // The dog takes its tail along, and the tail of the first object now indents the last.
  EXPECT_EQ(written(source),
            "<a>\n  \n  <object><name>cat</name><pose>Left</pose>"
            "<bndbox><xmin>0</xmin><ymin>2</ymin><xmax>30</xmax>"
            "<ymax>40</ymax></bndbox></object>\n  <object a=\"b\">"
            "<name>bull</name><bndbox><xmin>1</xmin><ymin>1</ymin>"
            "<xmax>9</xmax><ymax>9</ymax></bndbox></object>\n</a>");
}

}  // namespace
}  // namespace annosift
