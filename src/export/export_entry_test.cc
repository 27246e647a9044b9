/*
 * Checks how an annotation's XML becomes an ExportEntry, and the exact message of each refusal.
 * parse() runs the XML and VOC readers over a literal annotation and then sets the stem, image and
 * frame itself, and export_entry_of() converts the result, so a case covers reading and conversion
 * together. Failures are compared by code, path and full cause.
 */
#include "export/export_entry.h"

#include <gtest/gtest.h>

#include "voc/voc_sample.h"
#include "xml/xml_parser.h"

namespace annosift {
namespace {

// The file need not exist: the XML is parsed from memory, and the path only has to come back in
// messages and in annotation_path.
const char kPath[] = "in/Annotations/a.xml";

// The sample of the annotation `xml`, as the run reads it, with the size
// it declares as its image's.
Sample parse(const std::string& xml) {
  VocSource source;
  const Status s = parse_xml_buffer(xml, kPath, &source.tree);
  // EXPECT_ rather than ASSERT_, because a fatal assertion returns without a value and so cannot
  // be used in a function that returns a Sample.
  EXPECT_TRUE(s.ok()) << s.ToString();
  Sample sample;
  read_voc_sample(kPath, &source, &sample);
  EXPECT_TRUE(sample.unreadable.ok()) << sample.unreadable.ToString();
  sample.stem = "a";
  sample.image = "a.jpg";
  // An unusable declared size thereby leaves the frame unknown, which FailsWithoutAUsableSize
  // relies on.
  sample.frame = sample.declared.size;
  return sample;
}

// export_entry_of() of `sample`, its objects into `*objects`.
Status read_export_objects(const Sample& sample,
                           std::vector<ExportObject>* objects) {
  // The objects are copied out even after a failure, when they are unspecified, so a caller may
  // look at them only once the status is ok.
  ExportEntry entry;
  const Status s = export_entry_of(sample, &entry);
  *objects = entry.objects;
  return s;
}

// The bounds are texts and go into the XML unchanged, always in the order xmin, ymin, xmax, ymax.
// A case that needs another order or spelling writes its own bndbox.
std::string box(const std::string& xmin, const std::string& ymin,
                const std::string& xmax, const std::string& ymax) {
  return "<bndbox><xmin>" + xmin + "</xmin><ymin>" + ymin + "</ymin><xmax>" +
         xmax + "</xmax><ymax>" + ymax + "</ymax></bndbox>";
}

TEST(ExportEntryOf, ReadsLabelBoundsAndFlagsOfEveryObjectInOrder) {
  // The second object has its tags out of the usual order, with ymin before xmin and the name
  // after the box, blanks around 2.5 and an exponent in 7e0. The object nested in a part stands
  // between the two, so counting it would shift the second one.
  const Sample sample = parse(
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
  ExportEntry entry;
  const Status s = export_entry_of(sample, &entry);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(entry.annotation_path, kPath);
  EXPECT_EQ(entry.file_name, "a.jpg");
  EXPECT_EQ(entry.stem, "a");
  EXPECT_EQ(entry.width, 100u);
  EXPECT_EQ(entry.height, 50u);
  const std::vector<ExportObject>& objects = entry.objects;
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].label, "dog");
  EXPECT_EQ(objects[0].xmin, 11);
  EXPECT_EQ(objects[0].ymin, 21);
  EXPECT_EQ(objects[0].xmax, 30);
  EXPECT_EQ(objects[0].ymax, 25);
  // Comparing an optional with a number fails when the optional is empty, so this also shows that
  // a flag of 0 is kept apart from an absent one.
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

TEST(ExportEntryOf, AnAnnotationWithoutObjectsGivesNone) {
  // Starts with three elements, so the emptiness check cannot pass merely because nothing was
  // assigned.
  std::vector<ExportObject> objects(3);
  const Status s = read_export_objects(
      parse("<annotation><size><width>1</width><height>1</height></size>"
            "</annotation>"),
      &objects);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_TRUE(objects.empty());
}

TEST(ExportEntryOf, FailsOnAMissingNameOrAFlagThatIsNoWholeNumber) {
  // A good object goes first, so a cause that names object 2 shows that the first one passed and
  // that counting starts at 1.
  const std::string good =
      "<object><name>ok</name>" + box("1", "1", "5", "5") + "</object>";
  // 3000000000 is a whole number but lies above 2147483647, the top of a 32-bit int, and gets the
  // same message as a fraction. An empty flag element counts as present with an empty text, not as
  // absent.
  const struct {
    std::string second_object;
    std::string cause;
  } cases[] = {
      {"<object>" + box("1", "1", "5", "5") + "</object>",
       "kept object 2: no name"},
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
    // The size of 9 by 9 is usable, so only the second object can make the call fail.
    const Status s = read_export_objects(
        parse("<annotation><size><width>9</width><height>9</height></size>" +
              good + c.second_object + "</annotation>"),
        &objects);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.path(), kPath);
    EXPECT_EQ(s.cause(), c.cause);
  }
}

TEST(ExportEntryOf, ReadsTheSizeAsWholeNumbersAsCoordinatesAreWritten) {
  // Blanks and line feeds around the number, a zero fraction and an exponent are accepted, so 1e3
  // reads as 1000. 9007199254740992 is 2 to the power 53, the end of the range in which a double
  // holds every whole number exactly.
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
    const Sample sample =
        parse(std::string("<annotation><size><width>") + c.width +
              "</width><height>" + c.height +
              "</height><depth>3</depth></size></annotation>");
    ExportEntry entry;
    const Status s = export_entry_of(sample, &entry);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(entry.width, c.w);
    EXPECT_EQ(entry.height, c.h);
  }
}

TEST(ExportEntryOf, FailsWithoutAUsableSize) {
  // The width is judged first, so a case about the height needs a good width. A missing element
  // gives "no size/width", while one that is there but empty is quoted with its empty text. In the
  // last case the sides stand outside the size element and do not count.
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
    ExportEntry entry;
    // The annotation has no objects, so nothing can fail ahead of the size.
    const Status s = export_entry_of(
        parse(std::string("<annotation>") + c.size + "</annotation>"), &entry);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.path(), kPath);
    EXPECT_EQ(s.cause(),
              std::string("no usable size for the export: ") + c.cause);
  }
}

}  // namespace
}  // namespace annosift
