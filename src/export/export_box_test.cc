/*
 * Checks the box arithmetic and the two number formats that the exports are built on. Tables of
 * worked values cover the rules and their edges, and a run of random doubles covers the promise
 * that the shortest form reads back exactly. The helpers shortest() and six() turn the appending
 * functions into ones that return a string the tables can compare.
 */
#include "export/export_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace annosift {
namespace {

// Sets the bounds alone, since pixel_box() reads nothing else of the object.
ExportObject object(double xmin, double ymin, double xmax, double ymax) {
  ExportObject o;
  o.xmin = xmin;
  o.ymin = ymin;
  o.xmax = xmax;
  o.ymax = ymax;
  return o;
}

// The last case shows the formulas outside the image: xmin=-4 gives x=-5, and xmax=200 gives the
// width 200 + 4 + 1 = 205.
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
    // Compared exactly: the bounds are whole or binary fractions such as 0.25, so the sums carry
    // no rounding.
    EXPECT_EQ(box.x, c.out.x);
    EXPECT_EQ(box.y, c.out.y);
    EXPECT_EQ(box.width, c.out.width);
    EXPECT_EQ(box.height, c.out.height);
  }
}

// The bracket is there before the call and must survive it, which shows that the function appends
// and doesn't overwrite. Tests that parse the number skip this first character.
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

// 9007199254740991 is the last whole number below 2^53 and takes the integer path;
// 9007199254740992 is the first to take that of doubles. Both must give plain digits.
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
    const std::string text = shortest(value).substr(1);
    EXPECT_EQ(text.find_first_of("eE"), text.npos) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
  // The extremes make the longest texts, more than 300 characters each, and so try the size of the
  // digit buffer.
  const double tiny = std::numeric_limits<double>::denorm_min();
  EXPECT_EQ(std::strtod(shortest(tiny).c_str() + 1, nullptr), tiny);
  const double huge = std::numeric_limits<double>::max();
  EXPECT_EQ(std::strtod(shortest(huge).c_str() + 1, nullptr), huge);
}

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

}  // namespace
}  // namespace annosift
