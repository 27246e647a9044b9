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

// A positive whole number held exactly as mantissa * 2^exponent.
struct ScaledInteger {
  std::uint64_t mantissa;
  int exponent;
};

// `whole` is a positive, finite whole number.
ScaledInteger decompose(double whole) {
  constexpr int kMantissaBits = std::numeric_limits<double>::digits;  // 53
  int exponent = 0;
  const double fraction = std::frexp(whole, &exponent);  // in [0.5, 1)
  return {static_cast<std::uint64_t>(std::ldexp(fraction, kMantissaBits)),
          exponent - kMantissaBits};
}

// Exact a >= b. Both mantissas are nonzero and below 2^63.
bool is_at_least(ScaledInteger a, ScaledInteger b) {
  const int top_a = std::bit_width(a.mantissa) + a.exponent;
  const int top_b = std::bit_width(b.mantissa) + b.exponent;
  if (top_a != top_b) return top_a > top_b;
  // Same leading bit position: shifting the operand with the larger
  // exponent aligns both without losing bits or exceeding 63 bits.
  if (a.exponent > b.exponent) {
    a.mantissa <<= (a.exponent - b.exponent);
  } else {
    b.mantissa <<= (b.exponent - a.exponent);
  }
  return a.mantissa >= b.mantissa;
}

// Exact long_side >= 6 * short_side for positive whole numbers of any size,
// which for them is the same as long_side / short_side > 5 in integer
// division. 6 * short_side in double arithmetic could round (or overflow),
// so the product is formed on the 53-bit mantissa m instead: 6 = 3 * 2, and
// 3 * m fits in 55 bits while the factor 2 goes to the exponent.
bool is_at_least_six_times(double long_side, double short_side) {
  const ScaledInteger side = decompose(long_side);
  const ScaledInteger base = decompose(short_side);
  const ScaledInteger six_times_base = {base.mantissa * 3, base.exponent + 1};
  return is_at_least(side, six_times_base);
}

}  // namespace

bool classify_box(double xmin, double ymin, double xmax, double ymax,
                  BoxVerdict* verdict, std::string* error,
                  WholeExtent* extent) {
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
  // exactly, however large, so iw and ih stay doubles.
  const double iw = std::trunc(extent_x);
  const double ih = std::trunc(extent_y);
  if (extent != nullptr) *extent = {iw, ih};

  if (iw <= 0 || ih <= 0) {
    *verdict = BoxVerdict::invalid;
  } else if (is_at_least_six_times(iw, ih) || is_at_least_six_times(ih, iw)) {
    *verdict = BoxVerdict::extreme_aspect;
  } else {
    *verdict = BoxVerdict::keep;
  }
  return true;
}

}  // namespace annosift
