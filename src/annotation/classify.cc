#include "annotation/classify.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

namespace annosift {
namespace {

double nan_propagating_min(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return b < a ? b : a;
}

double nan_propagating_max(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return b > a ? b : a;
}

// Shortest text that reads back as `value`; every NaN prints as "nan".
std::string format_double(double value) {
  if (std::isnan(value)) return "nan";
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc{}) return "?";
  return std::string(buffer, end);
}

std::string describe_unconvertible_extent(double xmin, double ymin, double xmax,
                                          double ymax) {
  return "box extent is not finite (xmin=" + format_double(xmin) +
         " ymin=" + format_double(ymin) + " xmax=" + format_double(xmax) +
         " ymax=" + format_double(ymax) + ")";
}

// A positive whole number held exactly as mantissa * 2^exponent, the
// mantissa below 2^128.
struct ScaledInteger {
  unsigned __int128 mantissa;
  int exponent;
};

int bit_width(unsigned __int128 n) {
  const auto high = static_cast<std::uint64_t>(n >> 64);
  if (high != 0) return 64 + std::bit_width(high);
  return std::bit_width(static_cast<std::uint64_t>(n));
}

// `whole` is a positive, finite whole number.
ScaledInteger decompose(double whole) {
  constexpr int kMantissaBits = std::numeric_limits<double>::digits;  // 53
  int exponent = 0;
  const double fraction = std::frexp(whole, &exponent);  // in [0.5, 1)
  return {static_cast<std::uint64_t>(std::ldexp(fraction, kMantissaBits)),
          exponent - kMantissaBits};
}

// Exact a >= b. Both mantissas are nonzero and below 2^120.
bool is_at_least(ScaledInteger a, ScaledInteger b) {
  const int top_a = bit_width(a.mantissa) + a.exponent;
  const int top_b = bit_width(b.mantissa) + b.exponent;
  if (top_a != top_b) return top_a > top_b;
  // Same leading bit position: shifting the operand with the larger
  // exponent aligns both without losing bits or exceeding 120 bits.
  if (a.exponent > b.exponent) {
    a.mantissa <<= (a.exponent - b.exponent);
  } else {
    b.mantissa <<= (b.exponent - a.exponent);
  }
  return a.mantissa >= b.mantissa;
}

// Exact long_side >= limit * short_side for positive whole numbers of any
// size: long_side * 10^decimals >= numerator * short_side. Products in
// double arithmetic could round (or overflow), so they are formed on the
// 53-bit mantissas instead, with 10^d = 5^d * 2^d: 5^18 < 2^42 and
// numerator < 2^60, so neither product exceeds 113 bits.
bool is_at_least_times(double long_side, double short_side,
                       const AspectLimit& limit) {
  ScaledInteger side = decompose(long_side);
  for (int k = 0; k < limit.decimals; ++k) side.mantissa *= 5;
  side.exponent += limit.decimals;
  ScaledInteger base = decompose(short_side);
  base.mantissa *= limit.numerator;
  return is_at_least(side, base);
}

}  // namespace

bool measure_box(double xmin, double ymin, double xmax, double ymax,
                 WholeExtent* extent, std::string* error) {
  // Each step uses the values of the steps before it, so a reversed axis
  // collapses to an extent of 0 instead of being swapped.
  const double low_x = nan_propagating_min(xmin, xmax);
  const double low_y = nan_propagating_min(ymin, ymax);
  const double high_x = nan_propagating_max(low_x, xmax);
  const double high_y = nan_propagating_max(low_y, ymax);

  const double extent_x = high_x - low_x;
  const double extent_y = high_y - low_y;
  if (!std::isfinite(extent_x) || !std::isfinite(extent_y)) {
    *error = describe_unconvertible_extent(xmin, ymin, xmax, ymax);
    return false;
  }
  // Truncating a finite double gives a whole number that the double holds
  // exactly, however large, so the extents stay doubles.
  *extent = {std::trunc(extent_x), std::trunc(extent_y)};
  return true;
}

bool is_extreme(const WholeExtent& extent, const AspectLimit& limit) {
  return is_at_least_times(extent.width, extent.height, limit) ||
         is_at_least_times(extent.height, extent.width, limit);
}

}  // namespace annosift
