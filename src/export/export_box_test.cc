/*
 * Pins down the numbers and the text that the exports write for a box: the arithmetic of
 * pixel_box(), the two decimal forms, the YOLO line and COCO bbox built from them, and the
 * refusals of check_export_entry(). Most tests are tables of inputs with exact results. The text
 * functions are handed a string that already holds "[" or "x", so each expected text also shows
 * that they append and do not overwrite.
 */
#include "export/export_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace annosift {
namespace {

// The other fields keep their defaults, as pixel_box() and check_export_entry() read nothing of an
// object but its bounds.
ExportObject object(double xmin, double ymin, double xmax, double ymax) {
  ExportObject o;
  o.xmin = xmin;
  o.ymin = ymin;
  o.xmax = xmax;
  o.ymax = ymax;
  return o;
}

// The fractions are halves and quarters, which doubles hold exactly, so plain equality is enough:
// 1.5 to 3.5 gives x = 0.5 and width 3.5 - 1.5 + 1 = 3. The last row shows that pixel_box() does
// no range check; that is left to check_export_entry().
TEST(PixelBox, CoversThePixelsFromTheFirstBoundToTheLastBothIncluded) {
  const struct {
    const char* what;
    ExportObject in;
    PixelBox out;
  } cases[] = {
      {"the worked box", object(11, 21, 30, 25), {10, 20, 20, 5}},
      {"the whole of a 100 by 50 image",
       object(1, 1, 100, 50),
       {0, 0, 100, 50}},
      {"one pixel", object(5, 7, 5, 7), {4, 6, 1, 1}},
      {"the smallest box the cleaning keeps", object(5, 7, 6, 8), {4, 6, 2, 2}},
      {"fractional bounds", object(1.5, 2.25, 3.5, 4.75), {0.5, 1.25, 3, 3.5}},
      {"outside the image, not clipped",
       object(-4, 0, 200, 3),
       {-5, -1, 205, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PixelBox box = pixel_box(c.in);
    EXPECT_EQ(box.x, c.out.x);
    EXPECT_EQ(box.y, c.out.y);
    EXPECT_EQ(box.width, c.out.width);
    EXPECT_EQ(box.height, c.out.height);
  }
}

std::string shortest(double value) {
  std::string out = "[";
  append_shortest_decimal(value, &out);
  return out;
}

std::string six(double value) {
  std::string out = "[";
  append_six_decimals(value, &out);
  return out;
}

// The rows around 2^53 straddle the switch between the two conversions: 9007199254740991 is the
// last to go through the integer one, and both must give plain digits. 1e21 would not fit an
// int64_t at all. -0.0 counts as whole, and its sign is lost in the cast to integer.
TEST(AppendShortestDecimal, WritesPlainDecimalsNeverExponents) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "[0"},
      {-0.0, "[0"},
      {10, "[10"},
      {9007199254740991, "[9007199254740991"},
      {9007199254740992, "[9007199254740992"},
      {-9007199254740994, "[-9007199254740994"},
      {-5, "[-5"},
      {0.5, "[0.5"},
      {0.1, "[0.1"},
      {1000000, "[1000000"},
      {123456789012, "[123456789012"},
      {1e21, "[1000000000000000000000"},
      {0.0000001, "[0.0000001"},
      {2.25 * 3.5, "[7.875"},
      {1.0 / 3, "[0.3333333333333333"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortest(c.value), c.text) << c.value;
  }
}

TEST(AppendShortestDecimal, ReadsBackAsTheSameDouble) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(-1e4, 1e5);
  for (int k = 0; k < 2000; ++k) {
    const double value = coordinate(random);
    // Drops the "[" that shortest() puts in front.
    const std::string text = shortest(value).substr(1);
    EXPECT_EQ(text.find_first_of("eE"), text.npos) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
  // The extremes of the fixed form: the smallest subnormal is a long row of zeros after the point,
  // and the largest double has 309 digits before it. Both must fit the buffer of the conversion.
  const double tiny = std::numeric_limits<double>::denorm_min();
  // The temporary string lives until the end of the full expression, so the pointer into it is
  // valid throughout strtod().
  EXPECT_EQ(std::strtod(shortest(tiny).c_str() + 1, nullptr), tiny);
  const double huge = std::numeric_limits<double>::max();
  EXPECT_EQ(std::strtod(shortest(huge).c_str() + 1, nullptr), huge);
}

// The sign is dropped by looking at the rounded text and not at the value: -0.0000004 rounds to
// "-0.000000" and loses it, while -0.0000006 rounds to "-0.000001" and keeps it.
TEST(AppendSixDecimals, RoundsToSixDecimalsAndNeverWritesMinusZero) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "[0.000000"},           {1, "[1.000000"},
      {0.45, "[0.450000"},        {1.0 / 3, "[0.333333"},
      {2.0 / 3, "[0.666667"},     {0.0000004, "[0.000000"},
      {-0.0000004, "[0.000000"},  {-0.0, "[0.000000"},
      {-0.0000006, "[-0.000001"}, {-0.25, "[-0.250000"},
      {1.5, "[1.500000"},         {1e6, "[1000000.000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(six(c.value), c.text) << c.value;
  }
}

// The export's worked box (export_box.h), and values that round away.
TEST(AppendYoloBoxLine, WritesTheClassAndFourValuesOfSixDecimals) {
  // The third row rounds in both directions, and its tiny negative value must come out unsigned.
  // The last index is the largest uint64_t. No text ends in a newline, as the line's ending is
  // left to the caller.
  const struct {
    uint64_t index;
    double values[4];
    const char* text;
  } cases[] = {
      {0, {0.2, 0.45, 0.2, 0.1}, "[0 0.200000 0.450000 0.200000 0.100000"},
      {17, {0.5, 0.5, 1, 1}, "[17 0.500000 0.500000 1.000000 1.000000"},
      {3,
       {1.0 / 3, -0.0000004, 0.0000006, 2.0 / 3},
       "[3 0.333333 0.000000 0.000001 0.666667"},
      {18446744073709551615u,
       {0, 0, 0, 0},
       "[18446744073709551615 0.000000 0.000000 0.000000 0.000000"},
  };
  for (const auto& c : cases) {
    std::string out = "[";
    append_yolo_box_line(c.index, c.values, &out);
    EXPECT_EQ(out, c.text) << c.index;
  }
}

// The values follow the rules of append_shortest_decimal(): -0.0 becomes 0 and 1e-7 is written
// without an exponent.
TEST(AppendCocoBbox, WritesFourShortestDecimalsInBrackets) {
  const struct {
    double x, y, width, height;
    const char* text;
  } cases[] = {
      {10, 20, 20, 5, "x[10, 20, 20, 5]"},
      {0, -0.0, 0.5, 1e-7, "x[0, 0, 0.5, 0.0000001]"},
      {0.1, 1.0 / 3, 1e6, 639.5, "x[0.1, 0.3333333333333333, 1000000, 639.5]"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append_coco_bbox(c.x, c.y, c.width, c.height, &out);
    EXPECT_EQ(out, c.text) << c.text;
  }
}

// NaN is refused because each comparison with it is false and the check asks whether the box is
// inside; a check for being outside would let it through.
TEST(CheckExportEntry, RefusesABoxBeyondTheImageNamingItAndTheRemedies) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    ExportObject box;
    const char* fault;  // "" when the box is in the image of 100 by 50
  } cases[] = {
      {"the whole image", object(1, 1, 100, 50), ""},
      {"fractional, inside", object(1.5, 1.25, 99.5, 49.75), ""},
      {"xmin 0, before the first pixel", object(0, 1, 10, 10),
       "box xmin 0 ymin 1 xmax 10 ymax 10"},
      {"ymin 0.5", object(1, 0.5, 10, 10),
       "box xmin 1 ymin 0.5 xmax 10 ymax 10"},
      {"xmax past the width", object(1, 1, 101, 10),
       "box xmin 1 ymin 1 xmax 101 ymax 10"},
      {"ymax past the height", object(1, 1, 10, 50.5),
       "box xmin 1 ymin 1 xmax 10 ymax 50.5"},
      {"a declared size far too small", object(200, 300, 260, 402),
       "box xmin 200 ymin 300 xmax 260 ymax 402"},
      {"beyond any double's square", object(1, 1, 1.7e308, 1.7e308),
       "box xmin 1 ymin 1 xmax 16999999999999999388"},
      {"infinite", object(-inf, 1, inf, 10),
       "box xmin -inf ymin 1 xmax inf ymax 10"},
      {"not a number", object(nan, 1, 10, 10),
       "box xmin nan ymin 1 xmax 10 ymax 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fault = c.fault;
    // A good box goes first, so the loop has to pass it and name the tested one as object 2,
    // counting from 1.
    ExportEntry e{"in/Annotations/a.xml",     "a.jpg", "a", 100, 50,
                  {object(1, 1, 2, 2), c.box}};
    const Status s = check_export_entry(e);
    if (fault.empty()) {
      EXPECT_TRUE(s.ok()) << s.ToString();
      continue;
    }
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.path(), "in/Annotations/a.xml");
    // The fault's bounds, or their first digits.
    EXPECT_EQ(s.cause().rfind("kept object 2: " + fault, 0), 0u) << s.cause();
    // The 1.7e308 row gives only the leading digits of its xmax, so the start and the end of the
    // message are compared separately.
    const std::string tail =
        " lies outside the image of 100 by 50 (--clip moves it inside; "
        "--check-images takes the image's own size)";
    // Fatal, since the unsigned subtraction below would wrap for a shorter message and make
    // substr() throw.
    ASSERT_GE(s.cause().size(), tail.size());
    EXPECT_EQ(s.cause().substr(s.cause().size() - tail.size()), tail);
    // Shows that ymax is named even where the expected start stops before it; a missing " ymax "
    // gives npos, which fails too.
    EXPECT_LT(s.cause().find(" ymax "), s.cause().find(tail));
  }
}

TEST(CheckExportEntry, AnEntryWithoutObjectsNeedsNoSize) {
  EXPECT_TRUE(check_export_entry({"a.xml", "a.jpg", "a", 0, 0, {}}).ok());
  // One side of 0 is enough to refuse. The box also lies outside an image of width 0, but the size
  // is checked first and is what the message names.
  const Status s =
      check_export_entry({"a.xml", "a.jpg", "a", 0, 7, {object(1, 1, 2, 2)}});
  EXPECT_EQ(s.cause(), "no usable size for the export: width 0, height 7");
}

}  // namespace
}  // namespace annosift
