/*
 * Exercises the box measurement and the exact aspect test, first with tables of worked boxes, then
 * with seeded random ones. Boxes go through classify_box(), which joins the two library calls into
 * one verdict; verdict_of() wraps it for boxes that must measure successfully, while the extent
 * and failure tables call it directly. The IsExtreme tests pass extents straight to is_extreme(),
 * because classify_box() is tied to the default limit. The random tests take their expectations
 * from integer division or fma, so they do not share the mantissa arithmetic they check.
 */
#include "annotation/classify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace annosift {

namespace {

// What the two box rules of the plain run make of a box: measure_box()
// and is_extreme() at the default limit.
enum class BoxVerdict { keep, invalid, extreme_aspect };

// Lets failed expectations name the verdicts.
void PrintTo(BoxVerdict verdict, std::ostream* os) {
  // Every enumerator returns from its own case, so the numeric form after the switch appears only
  // for a value outside the enum. GoogleTest finds this function by argument-dependent lookup, so
  // it has to stay in the namespace of BoxVerdict.
  switch (verdict) {
    case BoxVerdict::keep:
      *os << "keep";
      return;
    case BoxVerdict::invalid:
      *os << "invalid";
      return;
    case BoxVerdict::extreme_aspect:
      *os << "extreme_aspect";
      return;
  }
  *os << "BoxVerdict(" << static_cast<int>(verdict) << ")";
}

// As the filter does with the rules of the plain run: measures the box,
// then judges its extents; `*verdict` and `*extent` are left unchanged when
// the box cannot be measured.
bool classify_box(double xmin, double ymin, double xmax, double ymax,
                  BoxVerdict* verdict, std::string* error,
                  WholeExtent* extent = nullptr) {
  // Measuring into a local keeps the caller's outputs untouched on the early return; the failure
  // test relies on this for the verdict.
  WholeExtent measured;
  if (!measure_box(xmin, ymin, xmax, ymax, &measured, error)) return false;
  if (extent != nullptr) *extent = measured;
  // The zero test has to come before is_extreme(), which is specified for extents of at least 1. A
  // box 0.99 wide and 10 high measures 0 by 10 and stops here as invalid, although its shape is
  // long.
  if (measured.width == 0 || measured.height == 0) {
    *verdict = BoxVerdict::invalid;
  } else if (is_extreme(measured, AspectLimit())) {
    *verdict = BoxVerdict::extreme_aspect;
  } else {
    *verdict = BoxVerdict::keep;
  }
  return true;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
// From 2^53 upwards not every whole number is a double: 2^53 + 1 has none. Sides around this size
// show whether a comparison rounds.
constexpr double kTwo53 = 9007199254740992.0;        // 2^53
// Too large for a 64-bit integer, yet a power of two and so exact as a double.
constexpr double kTwo70 = 1180591620717411303424.0;  // 2^70

// Bounds as a caller would pass them, with no ordering or finiteness required: reversed, infinite
// and NaN boxes are all built with this type.
struct Box {
  double xmin, ymin, xmax, ymax;
};

std::string describe(const Box& box) {
  char buffer[160];
  // 17 significant digits identify a double uniquely, so a failing random box can be rebuilt from
  // the message. The longest value, such as -1.7976931348623157e+308, takes 24 characters; four of
  // them with labels, spaces and terminator need 120 bytes.
  std::snprintf(buffer, sizeof buffer,
                "xmin=%.17g ymin=%.17g xmax=%.17g ymax=%.17g", box.xmin,
                box.ymin, box.xmax, box.ymax);
  return buffer;
}

// The verdict on a box that must classify without failure.
BoxVerdict verdict_of(const Box& box) {
  // EXPECT_TRUE does not leave the function, so a box that fails to measure still returns this
  // initial verdict. The failure is recorded even where the caller expects keep.
  BoxVerdict verdict = BoxVerdict::keep;
  std::string error;
  EXPECT_TRUE(
      classify_box(box.xmin, box.ymin, box.xmax, box.ymax, &verdict, &error))
      << describe(box) << ": " << error;
  return verdict;
}

// A box from the origin whose extents are `width` by `height`.
Box sides(double width, double height) { return {0, 0, width, height}; }

struct VerdictCase {
  const char* what;
  Box box;
  BoxVerdict expected;
};

TEST(ClassifyBox, JudgesBoxesOfOrdinarySize) {
  // Fractional rows pin truncation of the difference, not of the bounds: 10.5..16.4 gives 5.9 and
  // so 5, whereas truncating the bounds first would give 16 - 10 = 6 and an extreme box. For an
  // infinite xmin with xmax 10, the lowered minimum is 10 and the maximum is 10 as well, so the
  // width is 0 and measuring succeeds.
  const VerdictCase cases[] = {
      {"1 by 1", sides(1, 1), BoxVerdict::keep},
      {"5 by 1", sides(5, 1), BoxVerdict::keep},
      {"6 by 1", sides(6, 1), BoxVerdict::extreme_aspect},
      {"1 by 5", sides(1, 5), BoxVerdict::keep},
      {"1 by 6", sides(1, 6), BoxVerdict::extreme_aspect},
      {"11 by 2, quotient 5", sides(11, 2), BoxVerdict::keep},
      {"12 by 2", sides(12, 2), BoxVerdict::extreme_aspect},
      {"2 by 11", sides(2, 11), BoxVerdict::keep},
      {"2 by 12", sides(2, 12), BoxVerdict::extreme_aspect},
      {"59 by 10", sides(59, 10), BoxVerdict::keep},
      {"60 by 10", sides(60, 10), BoxVerdict::extreme_aspect},
      {"10 by 59", sides(10, 59), BoxVerdict::keep},
      {"10 by 60", sides(10, 60), BoxVerdict::extreme_aspect},
      {"square", {100, 200, 300, 400}, BoxVerdict::keep},
      {"6.9 by 1.9 truncates to 6 by 1", sides(6.9, 1.9),
       BoxVerdict::extreme_aspect},
      {"5.99 by 1 truncates to 5 by 1", sides(5.99, 1), BoxVerdict::keep},
      {"11.9 by 2.9 truncates to 11 by 2", sides(11.9, 2.9), BoxVerdict::keep},
      {"1.9 by 11.99 truncates to 1 by 11", sides(1.9, 11.99),
       BoxVerdict::extreme_aspect},
      {"offset bounds 10.5..16.4 by 3.2..4.3: 5 by 1",
       {10.5, 3.2, 16.4, 4.3},
       BoxVerdict::keep},
      {"negative bounds -10..-2 by -3..-1: 8 by 2",
       {-10, -3, -2, -1},
       BoxVerdict::keep},
      {"negative bounds -10..-2 by -2..-1: 8 by 1",
       {-10, -2, -2, -1},
       BoxVerdict::extreme_aspect},
      {"straddling 0: -3..3 by -0.5..0.5",
       {-3, -0.5, 3, 0.5},
       BoxVerdict::extreme_aspect},
      {"width 0.99", sides(0.99, 10), BoxVerdict::invalid},
      {"height 0.99", sides(10, 0.99), BoxVerdict::invalid},
      {"width 0", sides(0, 10), BoxVerdict::invalid},
      {"both 0", sides(0, 0), BoxVerdict::invalid},
      {"xmin equal to xmax", {7, 0, 7, 10}, BoxVerdict::invalid},
      {"ymin equal to ymax", {0, 7, 10, 7}, BoxVerdict::invalid},
      {"reversed x collapses, not swapped",
       {50, 0, 10, 10},
       BoxVerdict::invalid},
      {"reversed y collapses, not swapped",
       {0, 50, 10, 10},
       BoxVerdict::invalid},
      {"both reversed", {50, 60, 10, 20}, BoxVerdict::invalid},
      {"reversed x of an extreme shape is still invalid",
       {60, 0, 0, 1},
       BoxVerdict::invalid},
      {"+0 and -0 bounds", {-0.0, 0.0, 0.0, -0.0}, BoxVerdict::invalid},
      {"+inf xmin collapses to width 0",
       {kInf, 0, 10, 10},
       BoxVerdict::invalid},
      {"+inf ymin collapses to height 0",
       {0, kInf, 10, 10},
       BoxVerdict::invalid},
      {"+inf xmin with a reversed y", {kInf, 9, 10, 1}, BoxVerdict::invalid},
  };
  for (const VerdictCase& c : cases) {
    // Adds the row's name to any failure reported in this iteration, including one raised inside
    // verdict_of().
    SCOPED_TRACE(c.what);
    EXPECT_EQ(verdict_of(c.box), c.expected);
  }
}

TEST(ClassifyBox, JudgesHugeExtentsExactly) {
  // Products 6 * h that double arithmetic gets wrong: 6 * (2^53 - 1) =
  // 2^56 - 6 rounds down to 2^56 - 8, which is below the exact product.
  const double odd53 = kTwo53 - 1;
  // The exact product is 6 * 2^53 - 6. Doubles of this size are 8 apart, so it rounds down to 6 *
  // 2^53 - 8, and a comparison with the rounded product would wrongly call that side extreme.
  const double six_odd53_rounded = 6 * odd53;  // 2^56 - 8
  // In the row 6 * 2^70 by 2^70, the long side decomposes to 6 * 2^50 with exponent 20, and the
  // short side times 6 becomes 6 * 2^52 with exponent 18. Both have their top bit at position 73,
  // so the first is shifted left by 2 and the mantissas come out equal, which counts as extreme.
  // One double lower, the long side falls short. For 2^53 + 2, six times 1501199875790166 is 2 too
  // many, while six times 1501199875790165 is 4 below it.
  const VerdictCase cases[] = {
      {"6e300 by 1e300, quotient 6", sides(6e300, 1e300),
       BoxVerdict::extreme_aspect},
      {"5.999999999999999e300 by 1e300, quotient 5",
       sides(5.999999999999999e300, 1e300), BoxVerdict::keep},
      {"1e300 by 6e300", sides(1e300, 6e300), BoxVerdict::extreme_aspect},
      {"1e300 by 5.999999999999999e300", sides(1e300, 5.999999999999999e300),
       BoxVerdict::keep},
      {"6 * 2^70 by 2^70, beyond 64 bits", sides(6 * kTwo70, kTwo70),
       BoxVerdict::extreme_aspect},
      {"just under 6 * 2^70 by 2^70",
       sides(std::nextafter(6 * kTwo70, 0.0), kTwo70), BoxVerdict::keep},
      {"2^70 by just under 6 * 2^70",
       sides(kTwo70, std::nextafter(6 * kTwo70, 0.0)), BoxVerdict::keep},
      {"2^70 by 2^70", sides(kTwo70, kTwo70), BoxVerdict::keep},
      {"2^56 - 8 by 2^53 - 1, below 6 times", sides(six_odd53_rounded, odd53),
       BoxVerdict::keep},
      {"2^56 by 2^53 - 1",
       sides(std::nextafter(six_odd53_rounded, kInf), odd53),
       BoxVerdict::extreme_aspect},
      {"2^53 - 1 by 2^56 - 8", sides(odd53, six_odd53_rounded),
       BoxVerdict::keep},
      {"2^53 + 2 by (2^53 + 2) / 6 rounded up",
       sides(kTwo53 + 2, 1501199875790166.0), BoxVerdict::keep},
      {"2^53 + 2 by (2^53 + 2) / 6 rounded down",
       sides(kTwo53 + 2, 1501199875790165.0), BoxVerdict::extreme_aspect},
      {"2^53 + 1 by 1, the extent rounding to 2^53",
       {-1, 0, kTwo53, 1},
       BoxVerdict::extreme_aspect},
      // max / 6 rounds up, so max is below 6 times it (quotient 5) even
      // though 6 times it overflows in double arithmetic.
      {"largest double by its sixth rounded up", sides(kMax, kMax / 6),
       BoxVerdict::keep},
      {"largest double by the double below its sixth",
       sides(kMax, std::nextafter(kMax / 6, 0.0)), BoxVerdict::extreme_aspect},
      {"the double below a sixth of the largest by the largest",
       sides(std::nextafter(kMax / 6, 0.0), kMax), BoxVerdict::extreme_aspect},
      {"largest double by a fifth of it", sides(kMax, kMax / 5),
       BoxVerdict::keep},
      {"largest double square", sides(kMax, kMax), BoxVerdict::keep},
      {"largest double by 1", sides(kMax, 1), BoxVerdict::extreme_aspect},
      {"largest double by 0.5", sides(kMax, 0.5), BoxVerdict::invalid},
      {"1e308 by 1e308 from -5e307",
       {-5e307, -5e307, 5e307, 5e307},
       BoxVerdict::keep},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(verdict_of(c.box), c.expected);
  }
}

TEST(ClassifyBox, GivesTheWholePixelExtentsAfterNormalising) {
  // Checks the numbers themselves, which a verdict alone would hide: 6.49 - 0.5 = 5.99 gives 5,
  // and -0.5..0.4 spans 0.9 and gives 0, although its bounds lie on both sides of zero.
  const struct {
    const char* what;
    Box box;
    WholeExtent expected;
  } cases[] = {
      {"fractions truncated", {0.5, 1, 6.49, 2.99}, {5, 1}},
      {"reversed x collapses", {50, 10, 10, 60}, {0, 50}},
      {"reversed y collapses", {0, 9, 5, 3}, {5, 0}},
      {"under one pixel", {-0.5, 0, 0.4, 2}, {0, 2}},
      {"beyond 64 bits, exact",
       sides(6 * kTwo70, kTwo70),
       {6 * kTwo70, kTwo70}},
      {"the largest double", sides(kMax, 1), {kMax, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BoxVerdict verdict;
    std::string error;
    // Measured extents are never negative, so -1 left in either field shows that it was not
    // written.
    WholeExtent extent{-1, -1};
    // Fatal, unlike the checks below, because the extents mean nothing when measuring failed.
    ASSERT_TRUE(classify_box(c.box.xmin, c.box.ymin, c.box.xmax, c.box.ymax,
                             &verdict, &error, &extent));
    EXPECT_EQ(extent.width, c.expected.width);
    EXPECT_EQ(extent.height, c.expected.height);
  }
}

// The message is compared in full, so a change to the wording or number format in measure_box()
// has to be made in these rows too.
struct FailureCase {
  const char* what;
  Box box;
  const char* message;
};

TEST(ClassifyBox, FailsOnExtentsThatAreNotFinite) {
  // Infinity does not always collapse: with xmax at -inf the minimum and maximum both become -inf,
  // and their difference is NaN. Finite bounds can fail as well, since 1e308 - (-1e308) exceeds
  // the largest double. A NaN ymin fails even beside a zero width, so failure takes precedence
  // over the invalid verdict. Messages show the bounds as passed in, with a NaN printed without
  // its sign.
  const FailureCase cases[] = {
      {"+inf xmax",
       {0, 0, kInf, 10},
       "box extent is not finite (xmin=0 ymin=0 xmax=inf ymax=10)"},
      {"+inf ymax",
       {0, 0, 10, kInf},
       "box extent is not finite (xmin=0 ymin=0 xmax=10 ymax=inf)"},
      {"-inf xmin",
       {-kInf, 0, 10, 10},
       "box extent is not finite (xmin=-inf ymin=0 xmax=10 ymax=10)"},
      {"-inf ymin",
       {0, -kInf, 10, 10},
       "box extent is not finite (xmin=0 ymin=-inf xmax=10 ymax=10)"},
      {"-inf xmax below xmin",
       {0, 0, -kInf, 10},
       "box extent is not finite (xmin=0 ymin=0 xmax=-inf ymax=10)"},
      {"+inf on both x bounds",
       {kInf, 0, kInf, 10},
       "box extent is not finite (xmin=inf ymin=0 xmax=inf ymax=10)"},
      {"NaN xmin",
       {kNan, 0, 10, 10},
       "box extent is not finite (xmin=nan ymin=0 xmax=10 ymax=10)"},
      {"NaN ymin",
       {0, kNan, 10, 10},
       "box extent is not finite (xmin=0 ymin=nan xmax=10 ymax=10)"},
      {"NaN xmax",
       {0, 0, kNan, 10},
       "box extent is not finite (xmin=0 ymin=0 xmax=nan ymax=10)"},
      {"negative NaN ymax",
       {0, 0, 10, -kNan},
       "box extent is not finite (xmin=0 ymin=0 xmax=10 ymax=nan)"},
      {"zero width with NaN ymin",
       {5, kNan, 5, 10},
       "box extent is not finite (xmin=5 ymin=nan xmax=5 ymax=10)"},
      {"reversed x with +inf ymax",
       {50, 0, 10, kInf},
       "box extent is not finite (xmin=50 ymin=0 xmax=10 ymax=inf)"},
      {"+inf xmin with +inf ymax",
       {kInf, 0, 10, kInf},
       "box extent is not finite (xmin=inf ymin=0 xmax=10 ymax=inf)"},
      {"extent 1e308 - (-1e308) overflows",
       {-1e308, 0, 1e308, 10},
       "box extent is not finite (xmin=-1e+308 ymin=0 xmax=1e+308 ymax=10)"},
      {"height overflows",
       {0.5, -kMax, 2.25, kMax},
       "box extent is not finite (xmin=0.5 ymin=-1.7976931348623157e+308 "
       "xmax=2.25 ymax=1.7976931348623157e+308)"},
      {"values as read, not normalised",
       {12.5, 3, -0.1, kInf},
       "box extent is not finite (xmin=12.5 ymin=3 xmax=-0.1 ymax=inf)"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at a verdict other than the enum's first value, so that the check below notices if
    // keep or invalid is written despite the failure.
    BoxVerdict verdict = BoxVerdict::extreme_aspect;
    std::string error;
    EXPECT_FALSE(classify_box(c.box.xmin, c.box.ymin, c.box.xmax, c.box.ymax,
                              &verdict, &error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(verdict, BoxVerdict::extreme_aspect) << "verdict was written";
  }
}

// --- Random boxes against independent formulations of the rules ----------

// For boxes whose extents are finite: invalid exactly when an extent
// computed on the bounds as read is below 1, and the shape test on whole
// numbers small enough for 64-bit integers.
BoxVerdict expected_for_small_box(const Box& box) {
  const double dx = box.xmax - box.xmin;
  const double dy = box.ymax - box.ymin;
  // A reversed axis gives a negative difference here and an extent of 0 in measure_box(); both end
  // as invalid. This return also keeps the divisors below from being zero.
  if (dx < 1 || dy < 1) return BoxVerdict::invalid;
  const auto iw = static_cast<std::uint64_t>(dx);
  const auto ih = static_cast<std::uint64_t>(dy);
  // With whole numbers, a quotient above 5 means at least 6 times as long: 59 / 10 is 5 and stays,
  // 60 / 10 is 6 and is extreme.
  if (iw / ih > 5 || ih / iw > 5) return BoxVerdict::extreme_aspect;
  return BoxVerdict::keep;
}

TEST(ClassifyBox, AgreesWithIntegerArithmeticOnRandomBoxes) {
  // A fixed seed makes a failure repeatable with the same standard library.
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> small(-50.0, 50.0);
  std::uniform_real_distribution<double> large(-1e6, 1e6);
  std::uniform_int_distribution<int> whole(-40, 40);
  for (int i = 0; i < 200000; ++i) {
    Box box;
    // Takes the three kinds of box in turn, so each gets about a third of the iterations. Reversed
    // axes are common in all of them, because the bounds are drawn independently.
    switch (i % 3) {
      case 0:
        box = {small(random), small(random), small(random), small(random)};
        break;
      case 1:
        box = {large(random), large(random), large(random), large(random)};
        break;
      default:  // whole bounds hit the exact ratio boundaries often
        // Whole bounds from -40 to 40 give extents up to 80, so shapes such as 60 by 10, exactly
        // at the limit, do occur.
        box = {double(whole(random)), double(whole(random)),
               double(whole(random)), double(whole(random))};
        break;
    }
    // Fatal, so that one systematic error stops at the first bad box instead of reporting
    // thousands.
    ASSERT_EQ(verdict_of(box), expected_for_small_box(box)) << describe(box);
  }
}

// Exact sign of long_side - 6 * short_side for positive whole doubles with
// 6 * short_side finite: the product rounds to p, its rounding error
// 6 * short_side - p is exactly fma(6, short_side, -p), and long_side - p is
// exact because long_side lies within a factor 2 of p.
bool at_least_six_times_by_fma(double long_side, double short_side) {
  // Subtracting p from both sides turns long_side >= 6 * short_side into a comparison of two small
  // exact numbers. For short_side = 2^53 - 1, p is 2 below the true product, so rounding_error is
  // 2: long_side = p gives 0 >= 2, false, and the next double up gives 8 >= 2, true.
  const double p = 6 * short_side;
  const double rounding_error = std::fma(6.0, short_side, -p);
  return long_side - p >= rounding_error;
}

TEST(ClassifyBox, AgreesWithAnFmaCheckNearSixTimesForHugeSides) {
  std::mt19937_64 random(1234);
  // The mantissa lies in [2^52, 2^53), so scaling by 2^(binade - 52) puts short_side in [2^binade,
  // 2^(binade + 1)). From binade 53 on, the scale is at least 2, which keeps the side whole, and
  // truncation in measure_box() changes nothing.
  std::uniform_int_distribution<int> binade(53, 1015);
  for (int i = 0; i < 100000; ++i) {
    // A whole number with a full 53-bit mantissa, far beyond 64 bits.
    const std::uint64_t mantissa = (random() >> 11) | (std::uint64_t{1} << 52);
    const double short_side =
        std::ldexp(static_cast<double>(mantissa), binade(random) - 52);
    const double p = 6 * short_side;
    if (!std::isfinite(p)) continue;
    // The exact product lies strictly between the outer two candidates, so the lower one is short
    // of the limit and the upper one reaches it. The verdict on p itself depends on which way the
    // product was rounded.
    const double candidates[] = {std::nextafter(p, 0.0), p,
                                 std::nextafter(p, kInf)};
    for (double long_side : candidates) {
      const BoxVerdict expected =
          at_least_six_times_by_fma(long_side, short_side)
              ? BoxVerdict::extreme_aspect
              : BoxVerdict::keep;
      const Box wide = sides(long_side, short_side);
      // The swapped box reaches the second comparison in is_extreme(), which must agree with the
      // first.
      const Box tall = sides(short_side, long_side);
      ASSERT_EQ(verdict_of(wide), expected) << describe(wide);
      ASSERT_EQ(verdict_of(tall), expected) << describe(tall);
    }
  }
}

// A decimal limit goes through the products of mantissas with powers of 5:
// 7.5 written as 75 / 10 must give what 7.5, exact in binary, gives.
TEST(IsExtreme, HoldsADecimalLimitExactlyForHugeSides) {
  std::mt19937_64 random(99);
  std::uniform_int_distribution<int> binade(0, 1000);
  // Numerator 75 with one decimal, that is 75 / 10^1.
  const AspectLimit limit{75, 1};
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t mantissa = (random() >> 11) | (std::uint64_t{1} << 52);
    const double short_side =
        std::ldexp(static_cast<double>(mantissa), binade(random) - 52);
    const double p = 7.5 * short_side;
    if (!std::isfinite(p) || short_side < 1) continue;
    for (double long_side :
         {std::nextafter(p, 0.0), p, std::nextafter(p, kInf)}) {
      // For small sides p can have a fraction, so the candidate is cut to a whole number before
      // the expectation is computed from it. With short_side = 1, p is 7.5 and becomes 7: the
      // expectation is -0.5 >= 0, false, and the limit test agrees, as 7 * 10 is below 75 * 1.
      long_side = std::trunc(long_side);
      const bool expected = long_side - p >= std::fma(7.5, short_side, -p);
      ASSERT_EQ(is_extreme({long_side, short_side}, limit), expected)
          << describe(sides(long_side, short_side));
      ASSERT_EQ(is_extreme({short_side, long_side}, limit), expected)
          << describe(sides(short_side, long_side));
    }
  }
}

TEST(IsExtreme, ComparesWithTheLimitAsWritten) {
  // The row with 16 decimals is one a double limit could not decide: 6.0000000000000001 would
  // round to 6 and make 6 by 1 extreme. Held as an integer, the test is 6 * 10^16 >=
  // 60000000000000001, which is false. Equality counts as extreme, as in 11 * 10 >= 11 * 10 for
  // the limit 1.1, and 6000 with 3 decimals acts just like 6.
  const struct {
    AspectLimit limit;
    double width, height;
    bool extreme;
  } cases[] = {
      {{6, 0}, 6, 1, true},
      {{6, 0}, 5, 1, false},
      {{6000, 3}, 6, 1, true},
      {{60000000000000001, 16}, 6, 1, false},  // 6.0000000000000001
      {{20, 0}, 1, 20, true},
      {{11, 1}, 10, 11, true},
      {{101, 2}, 100, 101, true},
      {{101, 2}, 100, 100, false},
  };
  for (const auto& c : cases) {
    // On failure the limit prints in exponent form, so 101 with 2 decimals reads as 101e-2.
    EXPECT_EQ(is_extreme({c.width, c.height}, c.limit), c.extreme)
        << c.limit.numerator << "e-" << c.limit.decimals << " " << c.width
        << " x " << c.height;
  }
}

}  // namespace
}  // namespace annosift
