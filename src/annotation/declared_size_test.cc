/*
 * Sends VOC annotation texts through parsing, sample reading, the declared-size check and the XML
 * writer, then compares both the reported result and the text written back. The check itself only
 * adds to an edit list; apply_voc_edits carries that list into the parsed tree before it is
 * written. Every case runs once without fixing, where the input must come back unchanged, and once
 * with fixing, where the case's fixed text must come out.
 */
#include "annotation/declared_size.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "voc/voc_sample.h"
#include "xml/xml_parser.h"
#include "xml/xml_writer.h"

namespace annosift {
namespace {

// The fixing pass compares with fixed even when the size matches, so a matching case has to repeat
// its xml there.
struct SizeCase {
  const char* name;
  std::string xml;
  StoredAndShown image;
  bool matches;
  // Held as the raw element text: the Same case expects " 500 " with its spaces and still counts
  // as a match.
  std::optional<std::string> width, height;
  ImageSize rules_size;  // what the rules are to take
  std::string fixed;     // the file after --fix-size
};

// Channels is left at 0 here, so a size added for this image gets kDefaultDepth, 3.
constexpr StoredAndShown kPlain{500, 375, 500, 375};
// Either pair may be declared for this image, and rules_size follows the declared one: 375 by 500
// gives the rules the shown size, 500 by 375 the stored one.
constexpr StoredAndShown kTurned{500, 375, 375, 500};  // orientation 6
// The one known channel must become the depth of an added size, in place of the default 3.
constexpr StoredAndShown kGrey{500, 375, 500, 375, 1};

class ChecksDeclaredSize : public testing::TestWithParam<SizeCase> {};

TEST_P(ChecksDeclaredSize, AndFixesOnlyTheSize) {
  const SizeCase& c = GetParam();
  // The text is parsed afresh in each pass, because applying edits changes the tree and the second
  // pass must start from the original.
  for (const bool fix : {false, true}) {
    SCOPED_TRACE(fix ? "fix" : "check");
    VocSource source;
    ASSERT_TRUE(parse_xml_buffer(c.xml, "a.xml", &source.tree).ok());
    Sample sample;
    read_voc_sample("a.xml", &source, &sample);
    EditList edits;
    const DeclaredSize got =
        check_declared_size(sample.declared, c.image, fix, &edits);
    apply_voc_edits(edits, &source);
    EXPECT_EQ(got.matches, c.matches);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_EQ(got.image.width, c.rules_size.width);
    EXPECT_EQ(got.image.height, c.rules_size.height);
    // Fixing is reported only where it was both asked for and needed, so a matching size stays
    // unfixed in either pass.
    EXPECT_EQ(got.fixed, fix && !c.matches);
    std::string out;
    ASSERT_TRUE(write_xml(source.tree, "a.xml", &out).ok());
    // Comparing the whole text also covers what must stay untouched: indentation, sibling elements
    // and, without fix, the space in an empty "<a />".
    EXPECT_EQ(out, fix ? c.fixed : c.xml);
  }
}

// Joined to the literals below through std::string, since two character arrays cannot be added
// with +.
const char kObject[] = "<object><name>a</name></object>";

// The fix touches as little as it can. Zero has only its width text replaced and keeps its depth
// of 1; HeightMissing gains a height in the style of its sibling but no depth; only a wholly
// missing size is added with a depth, after the last child.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChecksDeclaredSize,
    testing::Values(
        SizeCase{"Same",
                 "<a>\n\t<size><width> 500 </width><height>375</height>"
                 "</size>\n</a>",
                 kPlain,
                 true,
                 " 500 ",
                 "375",
                 {500, 375},
                 "<a>\n\t<size><width> 500 </width><height>375</height>"
                 "</size>\n</a>"},
        SizeCase{"ShownSizeOfATurnedImage",
                 "<a><size><width>375</width><height>500</height></size></a>",
                 kTurned,
                 true,
                 "375",
                 "500",
                 {375, 500},
                 "<a><size><width>375</width><height>500</height></size></a>"},
        SizeCase{"StoredSizeOfATurnedImage",
                 "<a><size><width>500</width><height>375</height></size></a>",
                 kTurned,
                 true,
                 "500",
                 "375",
                 {500, 375},
                 "<a><size><width>500</width><height>375</height></size></a>"},
        SizeCase{"Swapped",
                 "<a><size><width>375</width><height>500</height></size></a>",
                 kPlain,
                 false,
                 "375",
                 "500",
                 {500, 375},
                 "<a><size><width>500</width><height>375</height></size></a>"},
        SizeCase{"Zero",
                 "<a>\n  <f>x</f>\n  <size>\n    <width>0</width>\n    "
                 "<height>375</height>\n    <depth>1</depth>\n  </size>\n  " +
                     std::string(kObject) + "\n</a>",
                 kPlain,
                 false,
                 "0",
                 "375",
                 {500, 375},
                 "<a>\n  <f>x</f>\n  <size>\n    <width>500</width>\n    "
                 "<height>375</height>\n    <depth>1</depth>\n  </size>\n  " +
                     std::string(kObject) + "\n</a>"},
        SizeCase{"HeightMissing",
                 "<a><size>\n <width>500</width>\n</size></a>",
                 kPlain,
                 false,
                 "500",
                 std::nullopt,
                 {500, 375},
                 "<a><size>\n <width>500</width>\n "
                 "<height>375</height>\n</size></a>"},
        SizeCase{"SizeMissing",
                 "<a>\n\t<f>x</f>\n\t" + std::string(kObject) + "\n</a>",
                 kPlain,
                 false,
                 std::nullopt,
                 std::nullopt,
                 {500, 375},
                 "<a>\n\t<f>x</f>\n\t" + std::string(kObject) +
                     "\n\t<size><width>500</width><height>375</height>"
                     "<depth>3</depth></size>\n</a>"},
        SizeCase{"SizeMissingOfAGreyImage",
                 "<a />",
                 kGrey,
                 false,
                 std::nullopt,
                 std::nullopt,
                 {500, 375},
                 "<a><size><width>500</width><height>375</height>"
                 "<depth>1</depth></size></a>"},
        SizeCase{"NoChildren",
                 "<a />",
                 kPlain,
                 false,
                 std::nullopt,
                 std::nullopt,
                 {500, 375},
                 "<a><size><width>500</width><height>375</height>"
                 "<depth>3</depth></size></a>"}),
    [](const testing::TestParamInfo<SizeCase>& info) {
      // Google Test takes only letters, digits and underscores in these names and needs them
      // unique, so a new case must be named accordingly.
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace annosift
