/*
 * Pins down which objects the filter rules remove, change or keep, for what reason, and what they
 * count. Most tests write a small VOC annotation as text and pass it to judge(), which parses it,
 * runs judge_objects() on the tree and reads the names left back from that same tree. verdict_on()
 * and the reader-fault test fill a Sample by hand and call judge_sample(), since edges that bind
 * and faults found by a reader are set there directly. Counters and removals start empty on each
 * run, so the expected numbers are those of one file.
 */
#include "annotation/rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "annotation/filter.h"
#include "voc/voc_filter.h"
#include "voc/voc_sample.h"
#include "xml/xml_parser.h"
#include "xml/xml_writer.h"

namespace annosift {
namespace {

// The bounds are texts, not numbers, so that a test can give forms such as " 1.5 ", "-1e3" or
// "inf" and later look for the same text in the output. Nothing is escaped, so a name must not
// hold markup characters. No white space stands between the elements; the rename test searches for
// "</name><bndbox>" and relies on that.
std::string object(const std::string& name, const std::string& xmin,
                   const std::string& ymin, const std::string& xmax,
                   const std::string& ymax) {
  return "<object><name>" + name + "</name><bndbox><xmin>" + xmin +
         "</xmin><ymin>" + ymin + "</ymin><xmax>" + xmax + "</xmax><ymax>" +
         ymax + "</ymax></bndbox></object>";
}

// An annotation of a 650 x 480 image holding `objects`.
std::string annotation(const std::string& objects) {
  // The clip tests take their expected edges from these numbers: x is moved into 1..650 and y into
  // 1..480.
  return "<annotation><size><width>650</width><height>480</height></size>" +
         objects + "</annotation>";
}

// What the rules did to one annotation.
struct Judged {
  // Check this first. When it is not ok, judge() has returned early and `kept` and `written` are
  // still empty.
  Status status;
  std::string kept;  // the names of the objects left, each followed by ' '
  std::string written;
  RunCounters counts;
  Removals removals;

  // The reason of each removal, in order, each followed by ' '.
  std::string reasons() const {
    // The text lists removals in the order the rules made them, so one comparison checks the
    // reasons, their number and their order. No removal gives "".
    std::string text;
    for (const RemovedObject& r : removals.removed) {
      text += std::string(kReasonNames[index_of(r.reason)].record) + " ";
    }
    return text;
  }
};

// The size `tree` declares, as the VOC reader reads it.
ImageSize declared_size(const Document& tree) {
  // The reader gets its own copy of the tree, so reading the size cannot alter the tree that is
  // judged afterwards.
  VocSource source;
  source.tree = tree;
  Sample sample;
  read_voc_sample("a.xml", &source, &sample);
  return sample.declared.size;
}

// Parses `xml` and judges its objects under `options`, with the size the
// annotation gives, as filter_annotation() does.
Judged judge(const std::string& xml, const RuleOptions& options) {
  Judged j;
  Document tree;
  EXPECT_TRUE(parse_xml_buffer(xml, "a.xml", &tree).ok()) << xml;
  // Without clipping the rules get an unknown size, so a size in the annotation has no part in
  // tests that leave `clip` off.
  const ImageSize size = options.clip ? declared_size(tree) : ImageSize();
  j.status =
      judge_objects(&tree, size, options, "a.xml", &j.counts, &j.removals);
  // A failed run has no result worth listing, and a test of the failure needs the status and the
  // counts as they stand here.
  if (!j.status.ok()) return j;
  // The names are read from the tree after judging, so `kept` shows what was really taken out of
  // it, independently of what `removals` claims.
  for (Document::Id obj : tree.find_all(tree.root(), "object")) {
    const Document::Id name = tree.find(obj, "name");
    // "-" marks an object with no name element. An empty name adds just the space, so the two
    // cases stay apart.
    j.kept +=
        std::string(name != Document::kNone ? tree.text(name) : "-") + " ";
  }
  EXPECT_TRUE(write_xml(tree, "a.xml", &j.written).ok());
  return j;
}

// Tests add further options to these, so clipping is the one departure from the plain run that
// they start with.
RuleOptions clipping() {
  RuleOptions options;
  options.clip = true;
  return options;
}

// The order is part of the behaviour, since the first rule to remove an object gives the reason.
// Rename has to precede classes for new names to be judged, and clip has to precede the rules that
// measure the box.
TEST(Rules, RunInTheDocumentedOrder) {
  std::vector<std::string> names;
  for (size_t k = 0; k < kRuleCount; ++k) names.push_back(kRules[k].name);
  EXPECT_EQ(names, (std::vector<std::string>{"rename", "classes", "clip",
                                             "edges", "invalid", "min-size",
                                             "shape", "duplicates"}));
}

// Edges is on because `clip` is off. The default `min_size` of 1 asks no more than the invalid
// rule already does, so min-size stays off.
TEST(Rules, ThePlainOptionsSwitchOnTheEdgeInvalidAndShapeRulesAlone) {
  std::string on;
  for (size_t k = 0; k < kRuleCount; ++k) {
    if (kRules[k].is_on(RuleOptions())) on += std::string(kRules[k].name) + " ";
  }
  EXPECT_EQ(on, "edges invalid shape ");
}

// What the rules make of one box of a sample judged at `size`: the reason
// it is removed for, "clipped", or "kept".
std::string verdict_on(const Box& box, bool edges_bind, bool clip,
                       ImageSize size) {
  Sample sample;
  sample.path = "a.txt";
  // This is set by hand because VOC's edges do not bind, so judge() could not reach the edges
  // rule's removals.
  sample.edges_bind = edges_bind;
  SampleObject& object = sample.objects.emplace_back();
  object.position = 1;
  object.label = "cat";
  object.box = box;
  RuleOptions options;
  options.clip = clip;
  RunCounters counters;
  Removals removals;
  EditList edits;
  EXPECT_TRUE(
      judge_sample(sample, size, options, &counters, &removals, &edits).ok());
  // The sample holds one object, so any removal is that object's. It is looked at before the
  // changes, because a removed object has no change kept.
  if (!removals.removed.empty()) {
    return std::string(removal_reason_name(removals.removed[0].reason));
  }
  // With no renames in the options, a recorded change can only be a moved bound.
  return removals.changed.empty() ? "kept" : "clipped";
}

TEST(Rules, ABoxPastTheEdgeOfAFormatWhoseEdgesBindIsOutside) {
  // 100 by 50: a millionth of a side is 1e-4 across and 5e-5 down.
  const ImageSize size{100, 50};
  // Coordinates run from 1 to the side's length, and the slack is a millionth of that side. On x,
  // 100 + 9e-5 is within 1e-4 and kept, while 100.001 is 1e-3 past and outside. On y the slack is
  // 5e-5, so 0.999 is too far before 1. With clipping on, 120 is moved to 100 instead; with an
  // unknown size there is no edge to compare with.
  const struct {
    const char* what;
    Box box;
    bool edges_bind;
    bool clip;
    ImageSize size;
    const char* verdict;
  } cases[] = {
      {"inside, on every edge", {1, 1, 100, 50}, true, false, size, "kept"},
      {"past the edges by less than a millionth",
       {1 - 9e-5, 1 - 4e-5, 100 + 9e-5, 50 + 4e-5},
       true,
       false,
       size,
       "kept"},
      {"past the right edge",
       {50, 1, 100.001, 50},
       true,
       false,
       size,
       "outside"},
      {"before the left edge", {0.99, 1, 50, 50}, true, false, size, "outside"},
      {"before the top edge", {1, 0.999, 50, 50}, true, false, size, "outside"},
      {"past the bottom edge", {1, 1, 50, 50.01}, true, false, size, "outside"},
      {"wholly outside", {200, 1, 300, 50}, true, false, size, "outside"},
      {"VOC's, whose edges do not bind",
       {50, 1, 120, 50},
       false,
       false,
       size,
       "kept"},
      {"with --clip, moved onto the edge",
       {50, 1, 120, 50},
       true,
       true,
       size,
       "clipped"},
      {"without a known size",
       {50, 1, 120, 50},
       true,
       false,
       ImageSize(),
       "kept"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verdict_on(c.box, c.edges_bind, c.clip, c.size), c.verdict)
        << c.what;
  }
}

TEST(Rules, TheFirstRuleThatRemovesAnObjectGivesTheReason) {
  RuleOptions options = clipping();
  options.keep_classes = true;
  options.classes = {"k"};
  options.min_size = 5;
  options.dedupe = true;
  // Several objects break more than one rule, so the reasons also prove the order. The cat has no
  // width either, but its class is judged first. The third object is clipped to 1..1.5, half a
  // pixel wide, so it is invalid before it is too small. The fourth is 3 by 39, both too small and
  // 13 times as high as wide, and min-size comes before shape.
  const Judged j =
      judge(annotation(object("cat", "0", "0", "0", "0") +    // class
                       object("k", "700", "1", "800", "1") +  // outside
                       object("k", "-5", "1", "1.5", "9") +   // invalid
                       object("k", "1", "1", "4", "40") +     // too_small
                       object("k", "1", "1", "300", "10") +   // shape
                       object("k", "1", "1", "9", "9") +
                       object("k", "1", "1", "9", "9")),  // duplicate
            options);
  ASSERT_TRUE(j.status.ok()) << j.status.ToString();
  EXPECT_EQ(j.reasons(),
            "class outside invalid too_small extreme_aspect duplicate ");
  EXPECT_EQ(j.kept, "k ");
  // Every reason but a reader's (malformed, and COCO's record faults) is a
  // rule's.
  const std::set<size_t> readers = {index_of(RemovalReason::malformed),
                                    index_of(RemovalReason::unknown_category),
                                    index_of(RemovalReason::duplicate_id),
                                    index_of(RemovalReason::negative_size)};
  for (size_t k = 0; k < kReasonCount; ++k) {
    const uint64_t once = readers.contains(k) ? 0 : 1;
    EXPECT_EQ(j.counts.removed_objects[k], once) << kReasonNames[k].record;
    // This matches the object count because the one file loses one object for each of these
    // reasons.
    EXPECT_EQ(j.counts.removed_files[k], once) << kReasonNames[k].record;
  }
}

TEST(Rules, AnObjectTheReaderFoundNoBoxInGoesBeforeAnyRule) {
  Sample sample;
  sample.path = "a.txt";
  SampleObject faulty;
  // Positions 3 and 4 differ from the indexes 0 and 1 on purpose: the removal must report the
  // position, the edit the index.
  faulty.position = 3;
  faulty.label = "k";
  faulty.fault = RemovalReason::malformed;
  SampleObject good;
  good.position = 4;
  good.label = "k";
  good.box = {1, 1, 9, 9};
  // The same box twice: the rules would keep the first.
  faulty.box = good.box;
  sample.objects = {faulty, good};
  RuleOptions options;
  options.dedupe = true;
  RunCounters counts;
  Removals removals;
  EditList edits;
  ASSERT_TRUE(
      judge_sample(sample, ImageSize(), options, &counts, &removals, &edits)
          .ok());
  ASSERT_EQ(removals.removed.size(), 1u);
  EXPECT_EQ(removals.removed[0].position, 3u);
  EXPECT_EQ(removals.removed[0].reason, RemovalReason::malformed);
  EXPECT_FALSE(removals.removed[0].measured);
  EXPECT_EQ(counts.removed(RemovalReason::malformed), 1u);
  EXPECT_EQ(counts.removed_files[index_of(RemovalReason::malformed)], 1u);
  // The single edit belongs to the removed object. The good one is kept unchanged and needs none.
  ASSERT_EQ(edits.edits.size(), 1u);
  EXPECT_EQ(edits.edits[0].object, 0u);
}

TEST(Rules, RenameReplacesTheNameTextBeforeTheClassesAreJudged) {
  RuleOptions options;
  // Keys match the whole name text, so "person " with its trailing space needs an entry of its
  // own.
  options.rename = {{"person ", "person"}, {"persn", "person"}, {"dog", "cat"}};
  options.keep_classes = true;
  options.classes = {"person", "car"};
  const Judged j = judge(annotation(object("person ", "1", "1", "9", "9") +
                                    object("car", "1", "1", "9", "9") +
                                    object("persn", "1", "1", "9", "9") +
                                    object("dog", "1", "1", "9", "9") +
                                    object("cat", "2", "2", "9", "9")),
                         options);
  ASSERT_TRUE(j.status.ok()) << j.status.ToString();
  EXPECT_EQ(j.kept, "person car person ");
  EXPECT_NE(j.written.find("<name>person</name><bndbox>"), std::string::npos);
  EXPECT_EQ(j.written.find("persn"), std::string::npos);
  // Three objects were renamed but two changes remain, because a change becomes final only when
  // its object is kept.
  ASSERT_EQ(j.removals.changed.size(), 2u);
  EXPECT_EQ(j.removals.changed[0].position, 1u);
  EXPECT_EQ(j.removals.changed[0].change, ChangeKind::renamed);
  EXPECT_EQ(j.removals.changed[0].from, "person ");
  EXPECT_EQ(j.removals.changed[0].to, "person");
  EXPECT_EQ(j.removals.changed[1].position, 3u);
  EXPECT_EQ(j.removals.changed[1].from, "persn");
  // The renamed dog is removed as a cat, its change not kept; its record
  // has the name as the file had it.
  ASSERT_EQ(j.removals.removed.size(), 2u);
  EXPECT_EQ(j.removals.removed[0].label, "dog");
  EXPECT_EQ(j.removals.removed[0].reason, RemovalReason::class_name);
  EXPECT_FALSE(j.removals.removed[0].measured);
  EXPECT_EQ(j.counts.changed_objects[index_of(ChangeKind::renamed)], 2u);
  EXPECT_EQ(j.counts.changed_files[index_of(ChangeKind::renamed)], 1u);
  // Removed names are counted as renamed: the former dog and the real cat both fall under "cat".
  EXPECT_EQ(j.counts.other_classes,
            (std::map<std::string, uint64_t, std::less<>>{{"cat", 2}}));
}

TEST(Rules, ClassesRemoveUnlistedAndNamelessObjects) {
  RuleOptions options;
  options.keep_classes = true;
  // The empty string lists objects whose name element is empty. It does not let in an object
  // without a name element.
  options.classes = {"car", ""};
  const Judged j = judge(
      annotation(object("Car", "1", "1", "9", "9") +
                 object("", "1", "1", "9", "9") +
                 "<object><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>9</xmax>"
                 "<ymax>9</ymax></bndbox></object>" +
                 object("car ", "1", "1", "9", "9")),
      options);
  ASSERT_TRUE(j.status.ok()) << j.status.ToString();
  // This is the empty name followed by its separator, so one object is left.
  EXPECT_EQ(j.kept, " ");
  EXPECT_EQ(j.reasons(), "class class class ");
  // Three objects went but two names are counted: the nameless one has nothing to be counted
  // under. "Car" and "car " show that case and spaces matter.
  EXPECT_EQ(
      j.counts.other_classes,
      (std::map<std::string, uint64_t, std::less<>>{{"Car", 1}, {"car ", 1}}));
}

TEST(Rules, ClipMovesBoundsOutsideTheImageOntoItsEdge) {
  // In `moved`, bit 0 is xmin, bit 1 ymin, bit 2 xmax and bit 3 ymax. So 15 means all four bounds,
  // and 5 (1 + 4) means xmin and xmax, as for the infinite bounds, which become 1 and 650. A box
  // wholly past one side is outside even when reversed, as with y from 900 to 500, because clip
  // judges it before the invalid rule does.
  const struct {
    const char* what;
    std::string box[4];
    const char* reason;      // "" when kept
    unsigned moved;          // the bounds rewritten, bit k for bound k
    std::string clipped[4];  // the texts written
  } cases[] = {
      {"exactly on the edge", {"1", "1", "650", "480"}, "", 0, {}},
      {"inside", {" 1.5 ", "2", "649.9", "479"}, "", 0, {}},
      {"a bound of 0, before the first pixel",
       {"0", "3", "20", "30"},
       "",
       1,
       {"1"}},
      {"a bound of 0.5", {"0.5", "3", "20", "30"}, "", 1, {"1"}},
      {"past every edge",
       {"-50", "-1e3", "9999", "480.01"},
       "",
       15,
       {"1", "1", "650", "480"}},
      {"infinite bounds", {"-inf", "1", "inf", "480"}, "", 5, {"1", "", "650"}},
      {"wholly right", {"700", "1", "800", "9"}, "outside", 0, {}},
      {"starting past the last pixel",
       {"651", "1", "700", "9"},
       "outside",
       0,
       {}},
      {"ending on the last pixel", {"640", "1", "650", "9"}, "", 0, {}},
      {"wholly above", {"1", "-20", "9", "0"}, "outside", 0, {}},
      {"wholly below, reversed", {"1", "900", "9", "500"}, "outside", 0, {}},
      {"under a pixel once clipped", {"-9", "1", "1.5", "9"}, "invalid", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Judged j =
        judge(annotation(object("k", c.box[0], c.box[1], c.box[2], c.box[3])),
              clipping());
    ASSERT_TRUE(j.status.ok()) << j.status.ToString();
    EXPECT_EQ(j.reasons(), *c.reason ? std::string(c.reason) + " " : "");
    EXPECT_FALSE(j.removals.unclipped);
    if (*c.reason) {
      // The last case does have its xmin moved from -9 to 1 before it is found invalid. That
      // pending change must be dropped along with the object.
      EXPECT_TRUE(j.removals.changed.empty()) << "a removed object's change";
      // The record has the bounds as the file had them.
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(j.removals.removed[0].bounds[k], c.box[k]);
      }
      continue;
    }
    if (c.moved == 0) {
      EXPECT_TRUE(j.removals.changed.empty());
      EXPECT_EQ(j.counts.changed_objects[index_of(ChangeKind::clipped)], 0u);
      // A bound that was not moved keeps its own text, so " 1.5 " is written with its spaces and
      // not as a reformatted number.
      EXPECT_NE(j.written.find("<xmin>" + c.box[0] + "</xmin>"),
                std::string::npos);
      continue;
    }
    ASSERT_EQ(j.removals.changed.size(), 1u);
    const ChangedObject& change = j.removals.changed[0];
    EXPECT_EQ(change.change, ChangeKind::clipped);
    EXPECT_EQ(change.bounds_moved, c.moved);
    constexpr const char* kTags[4] = {"xmin", "ymin", "xmax", "ymax"};
    for (int k = 0; k < 4; ++k) {
      // Bounds that stayed put have empty texts in the change record, and the written file must
      // still show what was read for them.
      const bool moved = (c.moved >> k) & 1;
      EXPECT_EQ(change.bounds_from[k], moved ? c.box[k] : "") << kTags[k];
      EXPECT_EQ(change.bounds_to[k], moved ? c.clipped[k] : "") << kTags[k];
      const std::string text = moved ? c.clipped[k] : c.box[k];
      EXPECT_NE(j.written.find(std::string("<") + kTags[k] + ">" + text + "<"),
                std::string::npos)
          << kTags[k] << " in " << j.written;
    }
    EXPECT_EQ(j.counts.changed_objects[index_of(ChangeKind::clipped)], 1u);
    EXPECT_EQ(j.counts.changed_files[index_of(ChangeKind::clipped)], 1u);
  }
}

TEST(Rules, ClippingSavesABoxThatRanPastTheEdge) {
  // 10,049 wide as read: of extreme shape, unless clipped to 650 by 300.
  const std::string xml = annotation(object("k", "-50", "0", "9999", "300"));
  EXPECT_EQ(judge(xml, RuleOptions()).reasons(), "extreme_aspect ");
  // Clipped, the box runs over 1..650 and 1..300, which is 649 by 299. That is about 2.2 times as
  // wide as high, well under the limit of six.
  const Judged j = judge(xml, clipping());
  EXPECT_EQ(j.kept, "k ");
  EXPECT_EQ(j.removals.kept(), 1u);
}

TEST(Rules, ClipLeavesAnAnnotationWithoutAUsableSizeAsItIs) {
  const std::string box = object("k", "-50", "0", "9999", "100");
  // In turn: no size at all, a missing height, a zero, a fraction and a text that is no number.
  // Each counts as no size.
  for (const std::string size :
       {"", "<size><width>650</width></size>",
        "<size><width>0</width><height>480</height></size>",
        "<size><width>650.5</width><height>480</height></size>",
        "<size><width>w</width><height>480</height></size>"}) {
    SCOPED_TRACE(size);
    const Judged j = judge("<a>" + size + box + "</a>", clipping());
    EXPECT_TRUE(j.removals.unclipped);
    EXPECT_EQ(j.counts.unclipped_files, 1u);
    // The other rules still run, on the bounds as read: 10,049 by 100 is about 100 times as wide
    // as high.
    EXPECT_EQ(j.reasons(), "extreme_aspect ");
  }
  // The flag says that clipping was asked for and could not be done, so a run without `clip` must
  // not raise it.
  const Judged plain = judge("<a>" + box + "</a>", RuleOptions());
  EXPECT_FALSE(plain.removals.unclipped);
  EXPECT_EQ(plain.counts.unclipped_files, 0u);
}

TEST(Rules, TheImageSizeIsGivenToTheRules) {
  // A size from elsewhere (the image itself) wins over the annotation's.
  Document tree;
  ASSERT_TRUE(parse_xml_buffer(annotation(object("k", "1", "1", "900", "400")),
                               "a.xml", &tree)
                  .ok());
  RunCounters counts;
  Removals removals;
  // Had the annotation's width of 650 been used, xmax 900 would have been moved and recorded as a
  // change.
  ASSERT_TRUE(
      judge_objects(&tree, {1000, 500}, clipping(), "a.xml", &counts, &removals)
          .ok());
  EXPECT_TRUE(removals.changed.empty());
  EXPECT_TRUE(removals.removed.empty());
}

TEST(Rules, MinSizeRemovesBoxesBelowItButLeavesInvalidOnesInvalid) {
  RuleOptions options;
  options.min_size = 5;
  // Sizes are cut to whole pixels before they are compared: 4.9 counts as 4 and is too small,
  // while 5.5 by 9.99 counts as 5 by 9 and stays. A width of 0.9 counts as 0, which is invalid and
  // not merely too small. The first and third boxes are also ten times longer one way, but
  // min-size is judged before shape.
  const Judged j = judge(annotation(object("a", "0", "0", "4.9", "40") +
                                    object("b", "0", "0", "5", "5") +
                                    object("c", "0", "0", "40", "4") +
                                    object("d", "0", "0", "0.9", "40") +
                                    object("e", "0", "0", "5.5", "9.99")),
                         options);
  EXPECT_EQ(j.kept, "b e ");
  EXPECT_EQ(j.reasons(), "too_small too_small invalid ");
  EXPECT_EQ(j.removals.removed[0].width, 4);
  EXPECT_EQ(j.counts.removed(RemovalReason::invalid), 1u);
  EXPECT_EQ(j.counts.removed(RemovalReason::too_small), 2u);
}

TEST(Rules, MaxAspectMovesTheShapeLimit) {
  // A limit is a whole number and its count of decimal places, so {15, 1} is 1.5. In the 1 + 1e-17
  // cases the height is 2^52, and the limit asks for a width about 0.045 above it. The square
  // falls short of that and one more pixel passes it; both sizes are exact as doubles.
  const struct {
    const char* what;
    bool shape;
    AspectLimit limit;
    double width, height;
    bool extreme;
  } cases[] = {
      {"20 wide", true, {20, 0}, 20, 1, true},
      {"just under 20", true, {20, 0}, 19, 1, false},
      {"20 high", true, {20, 0}, 3, 60, true},
      {"1.5", true, {15, 1}, 3, 2, true},
      {"under 1.5", true, {15, 1}, 14, 10, false},
      // Held exactly: 1.1 as a double is above 1.1, and 11 >= 1.1 * 10.
      {"1.1 exactly", true, {11, 1}, 11, 10, true},
      // 1 + 1e-17 as a double is 1, which would make a square extreme.
      {"1 + 1e-17, square",
       true,
       {100000000000000001, 17},
       4503599627370496,
       4503599627370496,
       false},
      {"1 + 1e-17, one wider",
       true,
       {100000000000000001, 17},
       4503599627370497,
       4503599627370496,
       true},
      {"off", false, {}, 600, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // is_extreme() knows nothing of the `shape` switch. In the "off" case 600 by 1 is extreme
    // under the default limit, and yet the rules must keep it.
    EXPECT_EQ(is_extreme({c.width, c.height}, c.limit), c.extreme || !c.shape);
    RuleOptions options;
    options.shape = c.shape;
    options.max_aspect = c.limit;
    char box[64];
    // This format writes plain digits with neither exponent nor fraction, so the largest sizes
    // reach the parser exactly. As the box starts at 0, its far bounds equal its extents.
    std::snprintf(box, sizeof box, "%.0f", c.width);
    // The width is copied out here because the buffer is used again for the height.
    std::string w = box;
    std::snprintf(box, sizeof box, "%.0f", c.height);
    const Judged j = judge(annotation(object("k", "0", "0", w, box)), options);
    EXPECT_EQ(j.reasons(), c.extreme ? "extreme_aspect " : "");
  }
}

TEST(Rules, DedupeRemovesOverlapsOfTheSameNameFromTheThresholdOn) {
  // 0..10 x 0..10 against 0..10 x 0..5: intersection over union 0.5.
  const std::string pair = object("k", "0", "0", "10", "10") +
                           object("k", "0", "0", "10", "5") +
                           object("other", "0", "0", "10", "5");
  // Thresholds are again digits and decimal places: 0.5, 0.4999999, 0.5000001 and 1. An overlap
  // equal to the threshold is enough to remove the second object.
  const struct {
    OverlapLimit iou;
    const char* kept;
  } cases[] = {
      {{5, 1}, "k other "},
      {{4999999, 7}, "k other "},
      {{5000001, 7}, "k k other "},
      {{1, 0}, "k k other "},
  };
  for (const auto& c : cases) {
    RuleOptions options;
    options.dedupe = true;
    options.dedupe_iou = c.iou;
    const Judged j = judge(annotation(pair), options);
    EXPECT_EQ(j.kept, c.kept) << c.iou.numerator;
  }
  // At every tenth, a box whose overlap is exactly the threshold goes: 0..10
  // x 0..10 against 0..10 x 0..k is k/10.
  for (uint64_t k = 1; k <= 9; ++k) {
    RuleOptions options;
    options.shape = false;  // 10 by 1 is kept for its shape
    options.dedupe = true;
    options.dedupe_iou = {k, 1};
    const std::string boxes = object("k", "0", "0", "10", "10") +
                              object("k", "0", "0", "10", std::to_string(k));
    EXPECT_EQ(judge(annotation(boxes), options).kept, "k ") << k;
    options.dedupe_iou = {k * 10 + 1, 2};
    EXPECT_EQ(judge(annotation(boxes), options).kept, "k k ") << k;
  }
}

TEST(Rules, DedupeComparesClippedBoxesWithEarlierKeptObjects) {
  RuleOptions options = clipping();
  options.dedupe = true;
  options.rename = {{"K", "k"}};
  // The second object is invalid and not a duplicate, because a removed object is not one to
  // compare with. The fourth matches the third only after both renaming and clipping. The fifth is
  // a pixel narrower, with an overlap of 648/649, which the default threshold does not count as
  // the same. The two nameless objects count as having the same name.
  const Judged j =
      judge(annotation(object("k", "5", "0", "5", "9") +       // invalid
                       object("k", "5", "0", "5", "9") +       // invalid again
                       object("k", "-5", "1", "650", "400") +  // 1..650
                       object("K", "0", "1", "9000", "400") +  // 1..650 too
                       object("k", "0", "1", "649", "400") +   // not the same
                       "<object><bndbox><xmin>1</xmin><ymin>1</ymin>"
                       "<xmax>2</xmax><ymax>2</ymax></bndbox></object>"
                       "<object><bndbox><xmin>1</xmin><ymin>1</ymin>"
                       "<xmax>2</xmax><ymax>2</ymax></bndbox></object>"),
            options);
  EXPECT_EQ(j.reasons(), "invalid invalid duplicate duplicate ");
  EXPECT_EQ(j.kept, "k k - ");
}

// A duplicate names the kept object it duplicates (not a removed one, nor
// one of another name) and their overlap.
TEST(Rules, ADuplicateNamesTheKeptObjectItDuplicatesAndTheOverlap) {
  RuleOptions options;
  options.dedupe = true;
  options.dedupe_iou = {5, 1};
  const Judged j =
      judge(annotation(object("k", "5", "0", "5", "9") +      // 1: invalid
                       object("o", "0", "0", "10", "10") +    // 2: kept
                       object("k", "0", "0", "10", "10") +    // 3: kept
                       object("k", "0", "0", "10", "8") +     // 4: of 3, 0.8
                       object("o", "0", "0", "10", "10") +    // 5: of 2, 1
                       object("k", "20", "20", "30", "30") +  // 6: kept
                       object("k", "20", "20", "30", "26")),  // 7: of 6, 0.6
            options);
  // This must hold before the loop below, which indexes four removals.
  ASSERT_EQ(j.reasons(), "invalid duplicate duplicate duplicate ");
  // The invalid object has 0 for `duplicate_of`, which cannot be mistaken for an object since
  // positions start at 1. Object 5 has the same box as both 2 and 3 but names 2, the one that
  // shares its name. For object 7 the overlap is 60/100.
  const struct {
    uint64_t position, of;
    double overlap;
  } expected[] = {{1, 0, 0}, {4, 3, 0.8}, {5, 2, 1}, {7, 6, 0.6}};
  for (size_t k = 0; k < std::size(expected); ++k) {
    SCOPED_TRACE(k);
    const RemovedObject& r = j.removals.removed[k];
    EXPECT_EQ(r.position, expected[k].position);
    EXPECT_EQ(r.duplicate_of, expected[k].of);
    EXPECT_DOUBLE_EQ(r.overlap, expected[k].overlap);
  }
}

TEST(Rules, AFailingObjectLeavesTheCountsAsTheyWere) {
  RuleOptions options = clipping();
  options.rename = {{"a", "b"}};
  // The third width, 1e308 less -1e308, overflows to infinity. The annotation gives no size, so
  // clipping cannot bring the bounds in first.
  const Judged j = judge("<a>" + object("a", "0", "0", "9", "9") +
                             object("a", "0", "0", "9", "9") +
                             object("k", "-1e308", "0", "1e308", "9") + "</a>",
                         options);
  EXPECT_EQ(j.status.ToString(),
            "a.xml: object 3: box extent is not finite (xmin=-1e+308 ymin=0 "
            "xmax=1e+308 ymax=9)");
  // By then two objects had been renamed and the file could not be clipped. None of that may show
  // in the counts, so that a failed file adds nothing to the totals.
  EXPECT_EQ(j.counts, RunCounters());
}

}  // namespace
}  // namespace annosift
