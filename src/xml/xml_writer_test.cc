/*
 * Checks write_xml by comparing its output byte for byte, by parsing that output back, and by
 * feeding it names and bytes it has to refuse. Input normally goes through parse_xml_buffer into a
 * Document, is sometimes thinned with remove, and is then written. Trees that need a root tail or
 * malformed bytes are put together with Document calls instead. The round-trip tests compare trees
 * through describe_tree, so text, tails and attributes have to survive along with the elements.
 * Every test fills its own Document and output string, so no state passes between tests.
 */
#include "xml/xml_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/tree_picture.h"
#include "xml/xml_parser.h"
#include "xml/xml_tree.h"

namespace annosift {
namespace {

using Id = Document::Id;

// Returns a failure as text rather than asserting, because gtest's ASSERT macros cannot be used in
// a function that returns a value. The expected strings here start with '<', so an error message
// can never match one, and it appears in full in the mismatch report.
std::string ParseAndWrite(std::string_view xml) {
  Document doc;
  Status s = parse_xml_buffer(xml, "in.xml", &doc);
  if (!s.ok()) return "parse error: " + s.ToString();
  std::string out;
  s = write_xml(doc, "out.xml", &out);
  if (!s.ok()) return "write error: " + s.ToString();
  return out;
}

// The name becomes the suffix of the gtest test name, so it has to be unique within its table and
// made of letters and digits only.
struct OutputCase {
  const char* name;
  std::string xml;
  std::string written;
};

class WritesBytes : public testing::TestWithParam<OutputCase> {};

TEST_P(WritesBytes, Exactly) {
  EXPECT_EQ(ParseAndWrite(GetParam().xml), GetParam().written);
}

// References are numbered by code point, not by byte: C3 A9 is U+00E9, giving &#233;, and the four
// bytes F0 9F 98 80 are U+1F600, giving &#128512;. Escapes differ by place because parsers
// normalise differently. A raw carriage return in text would read back as a line feed, so it is
// escaped, while tab and line feed stay raw. In an attribute value a raw tab or line feed would
// read back as a space, so those are escaped too. NormalisedLineEnds shows this: the raw line feed
// in v is already a space when written.
INSTANTIATE_TEST_SUITE_P(
    Output, WritesBytes,
    testing::Values(
        OutputCase{
            "DeclarationDroppedLayoutKept",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<annotation>\n"
            "\t<folder>VOC2007</folder>\n\t<size><width>500</width></size>\n"
            "</annotation>\n",
            "<annotation>\n\t<folder>VOC2007</folder>\n"
            "\t<size><width>500</width></size>\n</annotation>"},
        OutputCase{
            "NonAsciiAsCharacterReferences",
            "<a n=\"caf\xC3\xA9 \xE4\xB8\xAD\">\xC3\xA9\xF0\x9F\x98\x80"
            "<b/>\xC3\xBC</a>",
            "<a n=\"caf&#233; &#20013;\">&#233;&#128512;<b />&#252;</a>"},
        OutputCase{"TextEscapes", "<a>&lt;&amp;&gt;\"'&#13;&#9;&#10;</a>",
                   "<a>&lt;&amp;&gt;\"'&#13;\t\n</a>"},
        OutputCase{
            "AttributeEscapes",
            "<a v=\"&lt;&amp;&gt;&quot;'&#10;&#13;&#9;\" w='say \"hi\"'/>",
            "<a v=\"&lt;&amp;&gt;&quot;'&#10;&#13;&#9;\" "
            "w=\"say &quot;hi&quot;\" />"},
        OutputCase{"EmptyElementForm",
                   "<a><b></b><c/><d> </d><e><f/></e><g k=\"1\"></g></a>",
                   "<a><b /><c /><d> </d><e><f /></e><g k=\"1\" /></a>"},
        OutputCase{"LoneRoot", "<a/>", "<a />"},
        OutputCase{
            "MarkupOutsideTheTreeDropped",
            "<!DOCTYPE a [<!ENTITY x \"y\">]><!--c--><a><!--c-->t<?pi x?>"
            "u&x;</a><!--after-->\n",
            "<a>tuy</a>"},
        OutputCase{"NamespacesWithOriginalPrefixes",
                   "<r xmlns=\"http://d\" xmlns:p=\"http://p\"><p:o p:k=\"1\" "
                   "xml:lang=\"en\">x</p:o><o xmlns=\"\"/></r>",
                   "<r xmlns=\"http://d\" xmlns:p=\"http://p\"><p:o p:k=\"1\" "
                   "xml:lang=\"en\">x</p:o><o xmlns=\"\" /></r>"},
        OutputCase{"CdataEndMarkerEscaped",
                   "<a><![CDATA[<b>&x]]]]><![CDATA[>]]></a>",
                   "<a>&lt;b&gt;&amp;x]]&gt;</a>"},
        OutputCase{"NormalisedLineEnds", "<a v=\"1\n2\">x\r\ny</a>",
                   "<a v=\"1 2\">x\ny</a>"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RemovalCase {
  const char* name;
  std::vector<size_t> remove;  // indexes into the list of objects
  std::string written;
};

class WritesAfterRemoval : public testing::TestWithParam<RemovalCase> {};

// A removed object goes with its tail, so the text before the root's end tag
// is the tail of the last child that remains.
TEST_P(WritesAfterRemoval, WithoutTheRemovedObjects) {
  Document doc;
  ASSERT_TRUE(
      parse_xml_buffer("<annotation>\n  <filename>x.jpg</filename>\n"
                       "  <object><name>a</name></object>\n"
                       "  <object><name>b</name></object>\n</annotation>\n",
                       "in.xml", &doc)
          .ok());
  // The ids are collected once, before any removal, so the indexes in a case refer to the original
  // list: {0, 1} removes both objects without allowing for a shift.
  const std::vector<Id> objects = doc.find_all(doc.root(), "object");
  ASSERT_EQ(objects.size(), 2u);
  for (size_t k : GetParam().remove) doc.remove(doc.root(), objects[k]);
  std::string out;
  ASSERT_TRUE(write_xml(doc, "out.xml", &out).ok());
  EXPECT_EQ(out, GetParam().written);
}

// The first object's tail is a line feed and two spaces, the second's a lone line feed. Removing
// the last object therefore leaves the root's end tag indented by two spaces, while removing the
// first leaves it at the start of its line.
INSTANTIATE_TEST_SUITE_P(
    Remove, WritesAfterRemoval,
    testing::Values(
        RemovalCase{"None",
                    {},
                    "<annotation>\n  <filename>x.jpg</filename>\n"
                    "  <object><name>a</name></object>\n"
                    "  <object><name>b</name></object>\n</annotation>"},
        RemovalCase{"First",
                    {0},
                    "<annotation>\n  <filename>x.jpg</filename>\n"
                    "  <object><name>b</name></object>\n</annotation>"},
        RemovalCase{"Last",
                    {1},
                    "<annotation>\n  <filename>x.jpg</filename>\n"
                    "  <object><name>a</name></object>\n  </annotation>"},
        RemovalCase{
            "Both",
            {0, 1},
            "<annotation>\n  <filename>x.jpg</filename>\n  </annotation>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Write, AppendsToWhatIsThere) {
  Document doc;
  ASSERT_TRUE(parse_xml_buffer("<a>b</a>", "in.xml", &doc).ok());
  std::string out = "before:";
  ASSERT_TRUE(write_xml(doc, "out.xml", &out).ok());
  EXPECT_EQ(out, "before:<a>b</a>");
}

// The cause is compared whole, so it pins both the wording and the raw, unescaped bytes of the
// offending name.
struct UnwritableCase {
  const char* name;
  std::string xml;
  std::string cause;
};

class RefusesToWrite : public testing::TestWithParam<UnwritableCase> {};

TEST_P(RefusesToWrite, NamesOutsideUsAscii) {
  Document doc;
  ASSERT_TRUE(parse_xml_buffer(GetParam().xml, "in.xml", &doc).ok());
  // Starting with some content shows that a failure neither adds to the string nor clears it.
  // NestedTag matters most here, since valid markup and text come before the name that is refused.
  std::string out = "kept";
  const Status s = write_xml(doc, "out.xml", &out);
  EXPECT_EQ(s.code(), Status::Code::kBadContent);
  // The status carries the path given to write_xml, not the "in.xml" given to the parser.
  EXPECT_EQ(s.path(), "out.xml");
  EXPECT_EQ(s.cause(), GetParam().cause);
  EXPECT_EQ(out, "kept");
}

// These names are legal XML, so parsing succeeds and the refusal comes from the writer. A
// namespace declaration counts as an attribute, and its full name, prefix included, is reported.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusesToWrite,
    testing::Values(
        UnwritableCase{"RootTag", "<caf\xC3\xA9/>",
                       "cannot write name 'caf\xC3\xA9' in US-ASCII"},
        UnwritableCase{"NestedTag", "<a>text<b>x</b><\xE4\xB8\xAD/></a>",
                       "cannot write name '\xE4\xB8\xAD' in US-ASCII"},
        UnwritableCase{"AttributeName", "<a><b ok=\"1\" \xC3\xA9=\"2\"/></a>",
                       "cannot write name '\xC3\xA9' in US-ASCII"},
        UnwritableCase{"NamespacePrefix", "<a xmlns:\xC3\xA9=\"http://x\"/>",
                       "cannot write name 'xmlns:\xC3\xA9' in US-ASCII"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing follows the root's end tag, even when the root has a tail.
TEST(Write, RootTailIsNotWritten) {
  Document doc;
  doc.open_element("r", false);
  doc.add_character_data("t");
  doc.close_element();
  doc.add_character_data("\n");
  // Confirms that the tail was stored; without it the final comparison would pass even if the
  // writer did emit root tails.
  ASSERT_EQ(doc.tail(doc.root()), "\n");
  std::string out;
  ASSERT_TRUE(write_xml(doc, "out.xml", &out).ok());
  EXPECT_EQ(out, "<r>t</r>");
}

// Documents built by hand may hold bytes that no parse would produce.
TEST(Write, RefusesMalformedUtf8) {
  // Each case puts malformed bytes in just one of text, tail and value, so the cause can be tied
  // to that place.
  struct Case {
    std::string text, tail, value, cause;
  };
  // In order: a byte that never occurs in UTF-8, a lead byte with no continuation, an encoded
  // surrogate (U+D800), an overlong form of '/', and a value just past the last code point
  // (U+110000). A bad tail is reported with the same words as bad text.
  const std::vector<Case> cases = {
      {"ok\xFF", "", "", "cannot write text: invalid UTF-8"},
      {"", "\xC3", "", "cannot write text: invalid UTF-8"},
      {"", "", "\xED\xA0\x80", "cannot write attribute value: invalid UTF-8"},
      {"\xC0\xAF", "", "", "cannot write text: invalid UTF-8"},
      {"\xF4\x90\x80\x80", "", "", "cannot write text: invalid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + c.tail + c.value);
    Document doc;
    doc.open_element("r", false);
    doc.open_element("e", false);
    doc.add_attribute("v", c.value);
    doc.add_character_data(c.text);
    doc.close_element();
    // The same call that filled the text of "e" now fills its tail, because "e" has been closed.
    // The order of these calls decides where the bytes land.
    doc.add_character_data(c.tail);
    doc.open_element("f", false);
    doc.close_element();
    doc.close_element();
    std::string out;
    const Status s = write_xml(doc, "out.xml", &out);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.cause(), c.cause);
    EXPECT_TRUE(out.empty());
  }
}

// Writing then parsing again gives back the same tree.
class RoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, KeepsTheTree) {
  Document first;
  ASSERT_TRUE(parse_xml_buffer(GetParam(), "in.xml", &first).ok());
  std::string written;
  ASSERT_TRUE(write_xml(first, "out.xml", &written).ok());
  // The cast is needed where char is signed: a byte such as 0xC3 would be negative there, and
  // would wrongly pass as less than 0x80.
  EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  }));
  Document second;
  ASSERT_TRUE(parse_xml_buffer(written, "out.xml", &second).ok()) << written;
  EXPECT_EQ(describe_tree(second), describe_tree(first)) << written;
  std::string rewritten;
  ASSERT_TRUE(write_xml(second, "out.xml", &rewritten).ok());
  // Writing the reparsed tree has to give identical bytes, so output is already in its final form
  // after one pass.
  EXPECT_EQ(rewritten, written);
}

// The written form has no DOCTYPE, so what the entity m expands to has to stand in the output
// itself. The CDATA case joins into the text x<]]>&, which contains the end marker. The last case
// is UTF-16 with a byte order mark; its length of 18 is given because the string would otherwise
// end at the first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Documents, RoundTrip,
    testing::Values(
        "<?xml version=\"1.0\"?>\n<annotation>\n\t<folder>VOC</folder>\n"
        "\t<object>\n\t\t<name>dog</name>\n\t\t<bndbox><xmin>1.5</xmin>"
        "</bndbox>\n\t</object>\n</annotation>\n",
        "<a>&lt;&amp;&gt;\"'&#13;&#13;\n&#9;\r\n<b/>&#13;tail&amp;</a>",
        "<a v=\"&lt;&amp;&gt;&quot;'&#9;&#10;&#13;\" w=' \"x\" ' e=\"\"/>",
        "<a k=\"\xC3\xA9\xF0\x9F\x98\x80\">\xE4\xB8\xAD<b>\xC3\xBC</b>"
        "\xF0\x90\x80\x80&#127;&#x10FFFF;</a>",
        "<r xmlns=\"http://d\" xmlns:p=\"http://p\" p:k=\"1\"><p:o "
        "xml:lang=\"en\">"
        "x</p:o><o xmlns=\"\"><i/></o></r>",
        "<a><![CDATA[]]>x<![CDATA[<]]]]><![CDATA[>&]]></a>",
        "<!DOCTYPE a [<!ENTITY m \"<b k='v'>in</b>&amp;\"><!ATTLIST a d CDATA "
        "\"def\">]><a>x&m;y<!--c--><?p?>z</a>",
        "<a> <b> <c> </c> </b> <d></d> </a>",
        std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18)));

TEST(RoundTrip, AfterRemovals) {
  Document doc;
  ASSERT_TRUE(
      parse_xml_buffer("<r>\n <object>1</object>\n <object>2<x/>\n"
                       " </object>\n <other/>\n <object>3</object>\n</r>",
                       "in.xml", &doc)
          .ok());
  const std::vector<Id> objects = doc.find_all(doc.root(), "object");
  doc.remove(doc.root(), objects[0]);
  doc.remove(doc.root(), objects[2]);
  std::string written;
  ASSERT_TRUE(write_xml(doc, "out.xml", &written).ok());
  Document again;
  ASSERT_TRUE(parse_xml_buffer(written, "out.xml", &again).ok());
  EXPECT_EQ(describe_tree(again), describe_tree(doc));
  // Comparing with a literal as well catches a loss that both trees share. The tail after "other"
  // is a line feed and a space, as the third object took the final lone line feed with it.
  EXPECT_EQ(describe_tree(again),
            "r\"\n \"(object\"2\"(x~\"\n \")~\"\n \" other~\"\n \")");
}

// Follows first children down from the root.
Id Innermost(const Document& doc) {
  Id id = doc.root();
  while (doc.element(id).first_child != Document::kNone) {
    id = doc.element(id).first_child;
  }
  return id;
}

// Counts the root as 1, so a lone root has depth 1. It goes down by first_child and back up by
// parent, so both kinds of link have to be right along the chain.
int Depth(const Document& doc) {
  int depth = 1;
  for (Id id = Innermost(doc); id != doc.root(); id = doc.element(id).parent) {
    ++depth;
  }
  return depth;
}

// Building, writing and freeing never recurse, however deep the nesting.
TEST(DeepNesting, ParsesWritesAndClears) {
  constexpr int kDepth = 100000;
  std::string xml;
  for (int k = 0; k < kDepth; ++k) xml += "<d>";
  // The "t" after each end tag becomes that element's tail, so the writer also has text to emit on
  // its way back up.
  for (int k = 0; k < kDepth; ++k) xml += "</d>t";
  xml.resize(xml.size() - 1);  // the root has no tail
  Document doc;
  ASSERT_TRUE(parse_xml_buffer(xml, "deep.xml", &doc).ok());
  EXPECT_EQ(Depth(doc), kDepth);
  EXPECT_EQ(doc.tail(Innermost(doc)), "t");

  std::string written;
  ASSERT_TRUE(write_xml(doc, "deep.xml", &written).ok());
  // The innermost element has no content and takes the short form, which leaves kDepth - 1 start
  // and end tags. With a depth of 3 this gives <d><d><d />t</d>t</d>.
  std::string expected;
  for (int k = 1; k < kDepth; ++k) expected += "<d>";
  expected += "<d />";
  for (int k = 1; k < kDepth; ++k) expected += "t</d>";
  EXPECT_EQ(written, expected);

  // The same Document is filled again after clear, which shows that it can be reused and that the
  // written text parses to the same depth.
  doc.clear();
  EXPECT_TRUE(doc.empty());
  ASSERT_TRUE(parse_xml_buffer(written, "deep.xml", &doc).ok());
  EXPECT_EQ(Depth(doc), kDepth);
}

}  // namespace
}  // namespace annosift
