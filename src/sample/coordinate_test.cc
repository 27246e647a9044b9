#include "sample/coordinate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace annosift {
namespace {

using namespace std::string_view_literals;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kMinNormal = std::numeric_limits<double>::min();
constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();

// Equal as bit patterns, so that 0 and -0 differ; all NaNs are alike.
bool same_double(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::string show(double v) {
  char buffer[64];
  std::snprintf(
      buffer, sizeof buffer, "%.17g (bits %016llx)", v,
      static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
  return buffer;
}

struct AcceptedCase {
  std::string_view text;
  double expected;
};

TEST(ParseCoordinate, ReadsAcceptedTextsAsTheirNearestDouble) {
  const AcceptedCase cases[] = {
      {"0", 0.0},
      {"-0", -0.0},
      {"+0", 0.0},
      {"-0.0e5", -0.0},
      {"12", 12.0},
      {"00012", 12.0},
      {"12.5", 12.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.25", -0.25},
      {"+3.75", 3.75},
      {"-10", -10.0},
      {"1e2", 100.0},
      {"1E2", 100.0},
      {"1e+2", 100.0},
      {"25e-1", 2.5},
      {"1.5E-0003", 0.0015},
      {".5e1", 5.0},
      {"5.e-1", 0.5},
      {"1e0000000000000000000000002", 100.0},
      {"0.1", 0.1},
      {"0.30000000000000004", 0.30000000000000004},
      {"9007199254740993", 9007199254740992.0},  // 2^53 + 1 ties to even
      {"9007199254740995", 9007199254740996.0},  // 2^53 + 3 ties to even
      {"  12.5\n\t", 12.5},
      {"\r\n 7 \r\n", 7.0},
      {"\t-3\t", -3.0},
      // Overflow reads as infinity of the text's sign.
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e99999999999999999999", kInf},
      {"1.7976931348623157e308", kMax},
      {"1.7976931348623158e308", kMax},
      {"1.7976931348623159e308", kInf},
      {"-1.7976931348623159e308", -kInf},
      // Just above and just below halfway between the largest double and
      // 2^1024.
      {"179769313486231580793728971405304e276", kInf},
      {"179769313486231580793728971405303e276", kMax},
      // Underflow reads as the nearest of 0, -0 and the subnormals.
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e-99999999999999999999", 0.0},
      {"0e99999999999999999999", 0.0},
      {"4.9e-324", kMinSubnormal},
      {"-4.9e-324", -kMinSubnormal},
      {"2.4703282292062328e-324", kMinSubnormal},
      {"2.4703282292062327e-324", 0.0},
      {"-2.4703282292062327e-324", -0.0},
      {"7.5e-324", 2 * kMinSubnormal},
      {"1e-310", 1e-310},
      {"2.2250738585072014e-308", kMinNormal},
      {"2.2250738585072011e-308", 2.2250738585072009e-308},
      // Special words, any case, any sign.
      {"inf", kInf},
      {"INF", kInf},
      {"+Inf", kInf},
      {"-inf", -kInf},
      {"infinity", kInf},
      {"-Infinity", -kInf},
      {"iNfInItY", kInf},
      {" \tINFINITY\r\n", kInf},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    double value = -12345.0;
    ASSERT_TRUE(parse_coordinate(c.text, &value));
    EXPECT_TRUE(same_double(value, c.expected))
        << show(value) << " expected " << show(c.expected);
  }
}

TEST(ParseCoordinate, ReadsNanWordsInAnyCaseAndSign) {
  for (std::string_view text :
       {"nan", "NaN", "NAN", "nAn", "-nan", "+NaN", "\n nan \t"}) {
    SCOPED_TRACE(std::string(text));
    double value = 0.0;
    ASSERT_TRUE(parse_coordinate(text, &value));
    EXPECT_TRUE(std::isnan(value));
  }
}

TEST(ParseCoordinate, RejectsTextsThatAreNotANumber) {
  const std::string_view cases[] = {
      // Nothing but whitespace.
      ""sv,
      " "sv,
      "  "sv,
      "\t\n\r "sv,
      // Units, separators and other notations.
      "12px"sv,
      "1,5"sv,
      "1 000"sv,
      "1_000"sv,
      "0x10"sv,
      "0X1p3"sv,
      "0b1"sv,
      "1.0f"sv,
      "1d5"sv,
      "$5"sv,
      "5%"sv,
      // Incomplete or repeated parts.
      "."sv,
      "+"sv,
      "-"sv,
      "+."sv,
      "-.e1"sv,
      "e5"sv,
      ".e5"sv,
      "1e"sv,
      "1E"sv,
      "1e+"sv,
      "1e-"sv,
      "1.2.3"sv,
      "1..2"sv,
      "1e5e5"sv,
      "1e1.5"sv,
      "1e--1"sv,
      "1e+-1"sv,
      "+-1"sv,
      "-+1"sv,
      "--1"sv,
      "++1"sv,
      "1-"sv,
      "1+"sv,
      "- 1"sv,
      "1 e5"sv,
      "1e 5"sv,
      "1 2"sv,
      // Near misses of the special words.
      "in"sv,
      "infin"sv,
      "infinit"sv,
      "infinityy"sv,
      "infinities"sv,
      "inff"sv,
      "in f"sv,
      "na"sv,
      "nana"sv,
      "nan(1)"sv,
      "nan()"sv,
      "nan(snan)"sv,
      "-nan(0x1)"sv,
      "+-inf"sv,
      "1inf"sv,
      "inf1"sv,
      "infinity."sv,
      "1nan"sv,
      // Whitespace other than space, tab, line feed and carriage return,
      // and whitespace inside the number.
      "\v1"sv,
      "1\f"sv,
      "\xc2\xa0"
      "1"sv,
      "1\xc2\xa0"sv,
      "1\t2"sv,
      // Digits outside ASCII: Arabic-Indic one, fullwidth one.
      "\xd9\xa1"sv,
      "\xef\xbc\x91"sv,
      "1\xd9\xa1"sv,
      // Embedded NUL characters.
      "1\0"sv,
      "\0"sv
      "1"sv,
      "1\0"
      "2"sv,
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE("'" + std::string(text) + "' of length " +
                 std::to_string(text.size()));
    double value = 0.0;
    EXPECT_FALSE(parse_coordinate(text, &value));
  }
}

TEST(ParseCoordinate, StripsEveryCombinationOfAsciiWhitespace) {
  const std::string_view blanks[] = {""sv,   " "sv,    "\t"sv,  "\n"sv,
                                     "\r"sv, "\r\n"sv, " \t"sv, "\n\n\t \r"sv};
  for (std::string_view before : blanks) {
    for (std::string_view after : blanks) {
      const std::string text =
          std::string(before) + "-12.5e1" + std::string(after);
      SCOPED_TRACE(text);
      double value = 0.0;
      ASSERT_TRUE(parse_coordinate(text, &value));
      EXPECT_EQ(value, -125.0);
    }
  }
}

TEST(ParseCoordinate, AppliesTheSignToTheMagnitude) {
  const std::string_view magnitudes[] = {"0",
                                         "12.5",
                                         "1e400",
                                         "1e-400",
                                         "4.9e-324",
                                         "inf",
                                         "INFINITY",
                                         "5.",
                                         ".5",
                                         "9007199254740993",
                                         "1.7976931348623159e308"};
  for (std::string_view magnitude : magnitudes) {
    SCOPED_TRACE(std::string(magnitude));
    double plain = 0.0, plus = 0.0, minus = 0.0;
    ASSERT_TRUE(parse_coordinate(magnitude, &plain));
    ASSERT_TRUE(parse_coordinate("+" + std::string(magnitude), &plus));
    ASSERT_TRUE(parse_coordinate("-" + std::string(magnitude), &minus));
    EXPECT_TRUE(same_double(plus, plain)) << show(plus);
    EXPECT_TRUE(same_double(minus, -plain)) << show(minus);
  }
}

// --- Agreement with the C library's correctly rounded strtod ---------------

// The C library reads the same number; the tests run in the "C" locale.
double strtod_reading(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  EXPECT_EQ(end, text.c_str() + text.size()) << "strtod stopped early";
  return value;
}

void expect_same_as_strtod(const std::string& text) {
  double value = 0.0;
  ASSERT_TRUE(parse_coordinate(text, &value)) << text;
  const double expected = strtod_reading(text);
  ASSERT_TRUE(same_double(value, expected))
      << text << " read as " << show(value) << ", strtod gives "
      << show(expected);
}

// Non-negative whole number in base 10^9, least significant limb first.
class BigDecimal {
 public:
  explicit BigDecimal(std::uint64_t value) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(value % kBase));
      value /= kBase;
    } while (value != 0);
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }

  // Multiplies by base^power, base being 2 or 5.
  void multiply_by_power(std::uint32_t base, int power) {
    // 2^29 and 5^13 fit in 32 bits, so limb * factor + carry stays within
    // 64 bits.
    const int chunk = base == 2 ? 29 : 13;
    std::uint32_t chunk_factor = 1;
    for (int i = 0; i < chunk; ++i) chunk_factor *= base;
    for (; power >= chunk; power -= chunk) multiply(chunk_factor);
    for (; power > 0; --power) multiply(base);
  }

  std::string digits() const {
    std::string text = std::to_string(limbs_.back());
    for (auto it = limbs_.rbegin() + 1; it != limbs_.rend(); ++it) {
      const std::string limb = std::to_string(*it);
      text += std::string(9 - limb.size(), '0') + limb;
    }
    return text;
  }

 private:
  static constexpr std::uint64_t kBase = 1000000000;
  std::vector<std::uint32_t> limbs_;
};

// The exact value of odd * 2^exponent as decimal digits D and a power of
// ten P with value = D * 10^P.
struct ExactDecimal {
  std::string digits;
  int power_of_ten;
};

ExactDecimal exact_decimal(std::uint64_t odd, int exponent) {
  BigDecimal number(odd);
  int power_of_ten = 0;
  if (exponent >= 0) {
    number.multiply_by_power(2, exponent);
  } else {
    // 2^-k = 5^k * 10^-k.
    number.multiply_by_power(5, -exponent);
    power_of_ten = exponent;
  }
  // Trailing zeros go into the power, so that the last digit is not 0.
  std::string digits = number.digits();
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++power_of_ten;
  }
  return {digits, power_of_ten};
}

std::string scientific_text(const std::string& digits, int power_of_ten) {
  return digits + "e" + std::to_string(power_of_ten);
}

// A finite non-negative double as mantissa * 2^exponent.
struct BinaryParts {
  std::uint64_t mantissa;
  int exponent;
};

BinaryParts binary_parts(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>(bits >> 52) & 0x7ff;
  if (biased == 0) return {fraction, -1074};
  return {fraction | (std::uint64_t{1} << 52), biased - 1075};
}

// Texts just below, exactly at and just above the midpoint between `low`
// and the next double up must read as `low`, as the neighbour with an even
// mantissa, and as the next double, and agree with strtod.
void expect_rounding_around_midpoint(double low) {
  const double high = std::nextafter(low, kInf);
  const BinaryParts parts = binary_parts(low);
  const ExactDecimal mid =
      exact_decimal(2 * parts.mantissa + 1, parts.exponent - 1);
  const double even = (parts.mantissa % 2 == 0) ? low : high;

  // mid -/+ 10^(P-30): at most 10^-29 of mid, far inside half a step of
  // doubles. The last digit is not 0, so lowering it by one and appending
  // nines needs no borrow.
  const std::string nines(30, '9');
  const std::string zeros_then_one = std::string(29, '0') + "1";
  ASSERT_NE(mid.digits.back(), '0');
  std::string lowered = mid.digits;
  --lowered.back();
  const std::string below =
      scientific_text(lowered + nines, mid.power_of_ten - 30);
  const std::string exact = scientific_text(mid.digits, mid.power_of_ten);
  const std::string above =
      scientific_text(mid.digits + zeros_then_one, mid.power_of_ten - 30);

  const struct {
    const std::string& text;
    double expected;
  } cases[] = {{below, low}, {exact, even}, {above, high}};
  for (const auto& c : cases) {
    double value = 0.0;
    ASSERT_TRUE(parse_coordinate(c.text, &value)) << c.text;
    ASSERT_TRUE(same_double(value, c.expected))
        << c.text << " read as " << show(value) << ", expected "
        << show(c.expected);
    expect_same_as_strtod(c.text);
  }
}

TEST(ParseCoordinate, RoundsMidpointsOfBoundaryDoublesCorrectly) {
  const double lows[] = {
      0.0,  // towards the smallest subnormal
      kMinSubnormal,
      2 * kMinSubnormal,
      std::nextafter(kMinNormal, 0.0),  // the largest subnormal
      kMinNormal,
      1.0,
      9007199254740992.0,  // 2^53
      0.1,
      1e23,
      std::nextafter(kMax, 0.0),
      kMax,  // halfway to 2^1024 overflows
  };
  for (double low : lows) {
    SCOPED_TRACE(show(low));
    expect_rounding_around_midpoint(low);
  }
}

TEST(ParseCoordinate, RoundsMidpointsOfRandomDoublesCorrectly) {
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 3000; ++i) {
    // Random bit patterns cover every binade, subnormals included.
    double low = std::bit_cast<double>(random() & 0x7fffffffffffffffULL);
    if (!std::isfinite(low)) continue;
    SCOPED_TRACE(show(low));
    expect_rounding_around_midpoint(low);
    if (HasFatalFailure()) return;
  }
}

// A random decimal text: 1 to 40 digits (sometimes hundreds), leading zeros,
// a point at a random place or none, and an exponent spanning the range of
// doubles and beyond.
std::string random_decimal_text(std::mt19937_64& random) {
  auto below = [&random](std::uint64_t n) { return random() % n; };
  std::string digits(below(4), '0');
  const std::size_t length = below(10) == 0 ? 100 + below(700) : 1 + below(40);
  for (std::size_t i = 0; i < length; ++i) {
    digits += static_cast<char>('0' + below(10));
  }
  if (below(3) != 0) {
    digits.insert(below(digits.size() + 1), 1, '.');
  }
  if (below(5) == 0) return digits;
  const int exponent =
      static_cast<int>(below(800)) - 400 - static_cast<int>(length);
  if (exponent < 0) {
    return digits + (below(2) ? "e-" : "E-") + std::to_string(-exponent);
  }
  const char* const marks[] = {"e", "E", "e+", "E+"};
  return digits + marks[below(4)] + std::to_string(exponent);
}

TEST(ParseCoordinate, AgreesWithStrtodOnRandomDecimalTexts) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    expect_same_as_strtod(random_decimal_text(random));
    if (HasFatalFailure()) return;
  }
}

TEST(ParseCoordinate, ReadsSeventeenDigitTextsOfRandomDoublesBackExactly) {
  std::mt19937_64 random(99);
  for (int i = 0; i < 5000; ++i) {
    const double value =
        std::bit_cast<double>(random() & 0x7fffffffffffffffULL);
    if (!std::isfinite(value)) continue;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    double read = 0.0;
    ASSERT_TRUE(parse_coordinate(buffer, &read)) << buffer;
    ASSERT_TRUE(same_double(read, value))
        << buffer << " read as " << show(read);
    expect_same_as_strtod(buffer);
  }
}

}  // namespace
}  // namespace annosift
