/*
 * Takes label text through reading, judging and writing back, and checks what becomes of each
 * line. read() fills the lines, judge_label_lines() marks them in place, and outcome() turns the
 * marks into one word to compare; cleaned_label_text() then writes what was kept. The text of a
 * LabelLine is a view, so the text handed to read() has to outlive the lines: the tests pass
 * literals or named strings declared before them. Most cases use an image of 200 by 100 pixels, so
 * that a width of 0.2 is 40 pixels and a height of 0.2 is 20.
 */
#include "yolo/label_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace annosift {
namespace {

// A failed status is reported as a test failure here but does not stop the test. The default of 3
// classes makes 0, 1 and 2 the valid indices.
std::vector<LabelLine> read(std::string_view text, uint64_t classes = 3) {
  std::vector<LabelLine> lines;
  const Status s = read_label_lines(text, classes, "labels/a.txt", &lines);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return lines;
}

// What became of one line, as the report tells it.
std::string outcome(const LabelLine& line) {
  // The order matters: a fault or a removal is told before the clip mark, so a line that was
  // clipped and then removed as a duplicate reads as "duplicate". The kind decides only when no
  // mark is set.
  if (line.fault) return std::string(label_fault_name(*line.fault));
  if (line.removed) return std::string(removal_reason_name(*line.removed));
  if (line.clipped) return "clipped";
  switch (line.kind) {
    case LabelLine::Kind::blank:
      return "blank";
    case LabelLine::Kind::polygon:
      return "polygon";
    case LabelLine::Kind::box:
      return "kept";
  }
  return "";
}

struct LineCase {
  const char* line;
  const char* outcome;
};

// Each line alone in a file of 3 classes, for an image of 200 by 100.
TEST(LabelLines, EachLineJudged) {
  // The numbers follow from 200 by 100 pixels. A centre of 0.95 with width 0.2 ends at 1.05 and is
  // outside; 0.9000005 ends at 1.0000005, only 5e-7 too far. The "extreme_aspect" box has sides 18
  // to 1, the kept one of 100 by 20 only 5 to 1. The line with class 7 has five values after it,
  // so it is a polygon and neither its class nor its words are judged.
  const LineCase cases[] = {
      {"0 0.5 0.5 0.2 0.2", "kept"},
      {"2\t0.5  0.5 0.2 0.2", "kept"},
      {"1.0 0.5 0.5 0.2 0.2", "kept"},
      {"", "blank"},
      {"   \t", "blank"},
      {"0 0.1 0.1 0.2 0.1 0.3 0.3", "polygon"},
      {"7 nonsense polygon values x y", "polygon"},
      {"0 0.5 0.5 0.2", "fields"},
      {"0", "fields"},
      {"0 0.5 0.5 0.2 O.2", "not_a_number"},
      {"0 0.5 0,5 0.2 0.2", "not_a_number"},
      {"cat 0.5 0.5 0.2 0.2", "not_a_number"},
      {"0 nan 0.5 0.2 0.2", "not_finite"},
      {"0 0.5 0.5 inf 0.2", "not_finite"},
      {"3 0.5 0.5 0.2 0.2", "class_index"},
      {"-1 0.5 0.5 0.2 0.2", "class_index"},
      {"0.5 0.5 0.5 0.2 0.2", "class_index"},
      {"0 0.95 0.5 0.2 0.2", "outside"},
      {"0 0.5 -0.05 0.2 0.2", "outside"},
      {"0 0.9 0.5 0.2 0.2", "kept"},        // right edge on 1
      {"0 0.9000005 0.5 0.2 0.2", "kept"},  // within 1e-6
      {"0 0.5 0.5 0.004 0.2", "invalid"},   // 0.8 pixels wide
      {"0 0.5 0.5 0.005 0.02", "kept"},     // 1 by 2 pixels
      {"0 0.5 0.5 0.2 -0.2", "invalid"},
      {"0 0.5 0.5 0.9 0.1", "extreme_aspect"},  // 180 by 10
      {"0 0.5 0.5 0.5 0.2", "kept"},            // 100 by 20
  };
  for (const LineCase& c : cases) {
    const std::string text = std::string(c.line) + "\n";
    std::vector<LabelLine> lines = read(text);
    judge_label_lines(&lines, {200, 100}, RuleOptions());
    ASSERT_EQ(lines.size(), 1u) << c.line;
    EXPECT_EQ(outcome(lines[0]), c.outcome) << c.line;
    EXPECT_EQ(lines[0].number, 1u);
    // The view includes the line feed added above, not just the case's own text.
    EXPECT_EQ(lines[0].text, text);
  }
}

// Only reading is tested, so "kept" here means no fault was found. The blank second line still
// counts, which makes the faulty line number 3, and the last line is read although no line feed
// ends it.
TEST(LabelLines, LineNumbersAndEndings) {
  std::vector<LabelLine> lines =
      read("0 0.5 0.5 0.2 0.2\r\n\n1 0.5 0.5 0.2\n2 0.5 0.5 0.2 0.2");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "0 0.5 0.5 0.2 0.2\r\n");
  EXPECT_EQ(outcome(lines[0]), "kept");
  EXPECT_EQ(outcome(lines[1]), "blank");
  EXPECT_EQ(lines[2].number, 3u);
  EXPECT_EQ(outcome(lines[2]), "fields");
  EXPECT_EQ(lines[3].text, "2 0.5 0.5 0.2 0.2");
  EXPECT_EQ(lines[3].class_index, 2u);
}

TEST(LabelLines, EmptyFileHasNoLines) { EXPECT_TRUE(read("").empty()); }

TEST(LabelLines, ControlBytesAreNoText) {
  // The length 19 is given because a string built from the literal alone would end before the NUL:
  // 17 characters of box, the line feed, then the NUL itself.
  for (const std::string& text :
       {std::string("0 0.5 0.5 0.2 0.2\n\0", 19), std::string("\x01"),
        std::string("0 0.5\x1b 0.5 0.2 0.2")}) {
    std::vector<LabelLine> lines;
    const Status s = read_label_lines(text, 3, "labels/a.txt", &lines);
    EXPECT_EQ(s.code(), Status::Code::kBadContent) << text;
    EXPECT_EQ(s.path(), "labels/a.txt");
    // rfind() with position 0 can match only at the start, so this checks the beginning of the
    // cause and leaves the byte's value open.
    EXPECT_EQ(s.cause().rfind("not text: control byte 0x", 0), 0u) << s.cause();
  }
}

// The third line writes 0.50 where the first has 0.5: the values are compared, not the bytes. The
// second line differs by its class alone.
TEST(LabelLines, TheLaterOfTwoSameBoxesGoes) {
  std::vector<LabelLine> lines = read(
      "0 0.5 0.5 0.2 0.2\n1 0.5 0.5 0.2 0.2\n0 0.50 0.5 0.2 0.2\n"
      "0 0.5 0.5 0.2 0.2\n");
  judge_label_lines(&lines, {200, 100}, RuleOptions());
  EXPECT_EQ(outcome(lines[0]), "kept");
  EXPECT_EQ(outcome(lines[1]), "kept");  // another class
  EXPECT_EQ(outcome(lines[2]), "duplicate");
  EXPECT_EQ(outcome(lines[3]), "duplicate");
}

// The first box spans 0.9 to 1.1 and the second 0.9 to 1.2; both are cut to 0.9 to 1, which is
// centre 0.95 and width 0.1. The comparison therefore has to come after the clipping.
TEST(LabelLines, BoxesClippedOntoOneAreDuplicates) {
  RuleOptions options;
  options.clip = true;
  std::vector<LabelLine> lines =
      read("0 1.0 0.5 0.2 0.2\n0 1.05 0.5 0.3 0.2\n0 0.95 0.5 0.1 0.2\n");
  judge_label_lines(&lines, {200, 100}, options);
  EXPECT_EQ(outcome(lines[0]), "clipped");
  EXPECT_EQ(outcome(lines[1]), "duplicate");
  // The third stands as the first was written: the same box.
  EXPECT_EQ(outcome(lines[2]), "duplicate");
  EXPECT_EQ(cleaned_label_text(lines),
            "0 0.950000 0.500000 0.100000 0.200000\n");
}

// A width of 0.004 is 0.8 pixels, so the first box is removed. Only kept lines count as earlier
// ones, so the second gets the reason "invalid" too, not "duplicate".
TEST(LabelLines, ARemovedBoxLeavesNoDuplicateBehind) {
  std::vector<LabelLine> lines =
      read("0 0.5 0.5 0.004 0.2\n0 0.5 0.5 0.004 0.2\n");
  judge_label_lines(&lines, {200, 100}, RuleOptions());
  EXPECT_EQ(outcome(lines[0]), "invalid");
  EXPECT_EQ(outcome(lines[1]), "invalid");
}

// The edges are compared as fractions and need no size: the second box ends at 1.05. The first
// would be far below one pixel wide in a common image, but without a size it is not measured.
TEST(LabelLines, WithoutASizeOnlyTheEdgesAreJudged) {
  std::vector<LabelLine> lines =
      read("0 0.5 0.5 0.000001 0.2\n0 0.95 0.5 0.2 0.2\n");
  judge_label_lines(&lines, ImageSize(), RuleOptions());
  EXPECT_EQ(outcome(lines[0]), "kept");
  EXPECT_FALSE(lines[0].measured);
  EXPECT_EQ(outcome(lines[1]), "outside");
}

TEST(LabelLines, OptionsOfTheBoxRules) {
  RuleOptions options;
  options.clip = true;
  options.min_size = 15;
  options.shape = false;
  std::vector<LabelLine> lines = read(
      "0 0.95 0.5 0.2 0.2\n"   // clipped to 0.85..1
      "0 1.2 0.5 0.2 0.2\n"    // wholly outside
      "0 0.5 0.5 0.05 0.5\n"   // 10 pixels wide
      "0 0.5 0.5 0.9 0.3\n");  // 180 by 30: no shape rule
  judge_label_lines(&lines, {200, 100}, options);
  EXPECT_EQ(outcome(lines[0]), "clipped");
  EXPECT_EQ(outcome(lines[1]), "outside");
  EXPECT_EQ(outcome(lines[2]), "too_small");
  EXPECT_EQ(outcome(lines[3]), "kept");
  // 0.9 of 200 and 0.3 of 100: judging leaves the whole-pixel extents in the line.
  EXPECT_EQ(lines[3].extent.width, 180);
  EXPECT_EQ(lines[3].extent.height, 30);
}

// The spacing and the trailing zeros of the first line must survive, and the four-value line is
// dropped. The box at 0.95 is cut to 0.85 to 1, giving centre 0.925 and width 0.15; the one at
// -0.05 is cut to 0 to 0.05, giving 0.025 and 0.05. Each clipped line keeps its own ending: a
// carriage return and line feed for the first, none for the last.
TEST(CleanedLabelText, KeepsLinesByteForByteAndWritesClippedOnes) {
  RuleOptions options;
  options.clip = true;
  std::vector<LabelLine> lines = read(
      "0  0.5000 0.5 0.2 0.2\r\n"
      "1 0.5 0.5 0.2\n"
      "\n"
      "2 0.95 0.5 0.2 0.2\r\n"
      "0 0.1 0.1 0.2 0.1 0.3 0.3\n"
      "1 -0.05 0.5 0.2 0.2");
  judge_label_lines(&lines, {200, 100}, options);
  EXPECT_EQ(cleaned_label_text(lines),
            "0  0.5000 0.5 0.2 0.2\r\n"
            "\n"
            "2 0.925000 0.500000 0.150000 0.200000\r\n"
            "0 0.1 0.1 0.2 0.1 0.3 0.3\n"
            "1 0.025000 0.500000 0.050000 0.200000");
}

TEST(CleanedLabelText, NothingKeptIsEmpty) {
  std::vector<LabelLine> lines = read("5 0.5 0.5 0.2 0.2\n");
  judge_label_lines(&lines, {200, 100}, RuleOptions());
  EXPECT_EQ(cleaned_label_text(lines), "");
}

}  // namespace
}  // namespace annosift

namespace annosift {
namespace {

// Label files made at random: the cleaned text reads back with every line
// kept as it was judged the first time, clipped boxes inside the image.
TEST(CleanedLabelText, ReadsBackAllKept) {
  // The pool mixes good values with ones that lead to faults, such as "nan", "x" and the class 5,
  // so that random lines reach many of the outcomes.
  const char* const fields[] = {
      "0",   "1", "2",    "5",   "0.5", "0.25", "1.2",  "-0.1",
      "nan", "x", "0.05", "0.9", "1",   "0.0",  "1e-3", "0.999999"};
  // A fixed seed makes the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(3);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int count = static_cast<int>(rng() % 6);
    for (int n = 0; n < count; ++n) {
      // From 0 to 7 fields, the class included: 0 gives a blank line, 1 to 4 a "fields" fault, 5 a
      // box line and 6 or 7 a polygon.
      const int values = static_cast<int>(rng() % 8);
      for (int v = 0; v < values; ++v) {
        text += (v ? (rng() % 4 ? " " : "\t") : "");
        text += fields[rng() % std::size(fields)];
      }
      text += rng() % 3 ? "\n" : "\r\n";
    }
    // Drops the final line feed about half the time, to cover files whose last line lacks one.
    if (rng() % 2 && !text.empty()) text.pop_back();
    RuleOptions options;
    options.clip = rng() % 2;
    std::vector<LabelLine> lines = read(text);
    judge_label_lines(&lines, {640, 480}, options);
    size_t kept = 0;
    // Blank and polygon lines count as kept too, since they are written back like the boxes.
    for (const LabelLine& line : lines) kept += line.kept();
    const std::string cleaned = cleaned_label_text(lines);
    std::vector<LabelLine> again = read(cleaned);
    // The same size and options are used again, so the second pass must find nothing to do:
    // rounding to six decimals may not push a clipped box out again or make two kept boxes equal.
    judge_label_lines(&again, {640, 480}, options);
    ASSERT_EQ(again.size(), kept) << text << "\nto\n" << cleaned;
    for (const LabelLine& line : again) {
      EXPECT_TRUE(line.kept()) << text << "\nto\n" << cleaned;
      EXPECT_FALSE(line.clipped) << text << "\nto\n" << cleaned;
    }
  }
}

}  // namespace
}  // namespace annosift
