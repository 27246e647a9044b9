/*
 * Checks the JSON text against expected bytes, an independent parser and decimal digits worked out
 * by hand. The string tests pair a table of escapes and malformed sequences with random valid text
 * that must read back unchanged. The number test compares large doubles with digits from
 * decimal_of(), which doubles a decimal string and so shares no code with the conversion under
 * test. The last test drives one JsonWriter through nested and empty containers to check the
 * separators.
 */
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

namespace annosift {
namespace {

std::string json_string(std::string_view bytes) {
  std::string out;
  append_json_string(bytes, &out);
  return out;
}

TEST(AppendJsonString, EscapesAsPythonAndKeepsUndecodableBytesAsSurrogates) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string bytes;
    std::string json;
  } cases[] = {
      {"empty", "", R"("")"},
      {"plain ASCII", "img 01.xml", R"("img 01.xml")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"named control escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"other controls, NUL included; DEL as it is",
       "\x01\x1f"s + '\0' + "\x7f", "\"\\u0001\\u001f\\u0000\x7f\""},
      {"two-byte sequences", "\xc2\x80 \xc3\xa9 \xdf\xbf",
       "\"\xc2\x80 \xc3\xa9 \xdf\xbf\""},
      {"three- and four-byte sequences",
       "\xef\xbf\xbf\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
       "\"\xef\xbf\xbf\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\""},
      {"lone continuation bytes", "\x80\xbf", R"("\udc80\udcbf")"},
      {"bytes that never start a sequence", "\xc0\xc1\xf5\xff",
       R"("\udcc0\udcc1\udcf5\udcff")"},
      {"overlong two-byte", "\xc0\xaf", R"("\udcc0\udcaf")"},
      {"overlong three-byte", "\xe0\x80\xaf", R"("\udce0\udc80\udcaf")"},
      {"overlong four-byte", "\xf0\x8f\xbf\xbf",
       R"("\udcf0\udc8f\udcbf\udcbf")"},
      {"an encoded surrogate", "\xed\xa0\x80", R"("\udced\udca0\udc80")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
      {"cut short before ASCII",
       "\xe2\x82"
       "A",
       R"("\udce2\udc82A")"},
      {"cut short at the end", "a\xf0\x9f\x98", R"("a\udcf0\udc9f\udc98")"},
      {"a good sequence after a bad lead", "\xe2\xc3\xa9",
       "\"\\udce2\xc3\xa9\""},
      {"escapes between runs", "\xff\"\xff", R"("\udcff\"\udcff")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(json_string(c.bytes), c.json);
  }
}

// Valid UTF-8 reads back byte for byte through an independent JSON parser.
TEST(AppendJsonString, ValidTextReadsBackThroughAJsonParser) {
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // Mostly the edges of the UTF-8 lengths, such as 0x7f and 0x80 or 0xffff and 0x10000. 0xd7ff and
  // 0xe000 enclose the surrogates, which are left out because they have no valid encoding.
  const char32_t samples[] = {0x0,    0x1,     0x1f,   0x22,     0x5c,   0x7f,
                              0x80,   0x7ff,   0x800,  0xd7ff,   0xe000, 0xfffd,
                              0xffff, 0x10000, 0x2028, 0x10ffff, U'a',   U'/'};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int k = 0; k < 12; ++k) {
      const char32_t c =
          samples[random() % (sizeof samples / sizeof samples[0])];
      // Encodes by length, six bits to a continuation byte: 0x7ff becomes 0xc0 | 0x1f = 0xdf, then
      // 0x80 | 0x3f = 0xbf.
      if (c < 0x80) {
        text.push_back(static_cast<char>(c));
      } else if (c < 0x800) {
        text += {static_cast<char>(0xc0 | (c >> 6)),
                 static_cast<char>(0x80 | (c & 0x3f))};
      } else if (c < 0x10000) {
        text += {static_cast<char>(0xe0 | (c >> 12)),
                 static_cast<char>(0x80 | ((c >> 6) & 0x3f)),
                 static_cast<char>(0x80 | (c & 0x3f))};
      } else {
        text += {static_cast<char>(0xf0 | (c >> 18)),
                 static_cast<char>(0x80 | ((c >> 12) & 0x3f)),
                 static_cast<char>(0x80 | ((c >> 6) & 0x3f)),
                 static_cast<char>(0x80 | (c & 0x3f))};
      }
    }
    EXPECT_EQ(nlohmann::json::parse(json_string(text)).get<std::string>(),
              text);
  }
}

// The decimal digits of m * 2^e, worked out digit by digit.
std::string decimal_of(uint64_t m, int e) {
  // Doubles the number `e` times as a decimal string, so `e` must not be negative: the loop would
  // not run and `m` would come back unscaled.
  std::string digits = std::to_string(m);  // most significant first
  for (int k = 0; k < e; ++k) {
    int carry = 0;
    // Goes from the last digit to the first, carrying as on paper: 75 gives 0 carry 1, then 14 + 1
    // = 5 carry 1, and the carry left over is put in front, making 150.
    for (size_t d = digits.size(); d-- > 0;) {
      const int v = (digits[d] - '0') * 2 + carry;
      digits[d] = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    if (carry > 0)
      digits.insert(digits.begin(), static_cast<char>('0' + carry));
  }
  return digits;
}

// The same for a double that is a whole number.
std::string decimal_of_double(double whole) {
  int exponent = 0;
  // The fraction is in [0.5, 1), and a double has 53 significant bits, so scaling by 2^53 gives a
  // whole number without rounding. The exponent passed on is not negative from 2^52 up, so smaller
  // values do not belong here.
  const double fraction = std::frexp(whole, &exponent);
  return decimal_of(static_cast<uint64_t>(std::ldexp(fraction, 53)),
                    exponent - 53);
}

TEST(AppendJsonWholeNumber, WritesEveryDigitExactly) {
  const double max = std::numeric_limits<double>::max();
  // The powers of two are given as a mantissa and shift: 6 * 2^70 is 3 * 2^71, and the largest
  // double is (2^53 - 1) * 2^971.
  const struct {
    double whole;
    std::string digits;
  } cases[] = {
      {0, "0"},
      {5, "5"},
      {9007199254740994.0, "9007199254740994"},
      {std::ldexp(1.0, 64), decimal_of(1, 64)},
      {6 * std::ldexp(1.0, 70), decimal_of(3, 71)},
      {1e300, decimal_of_double(1e300)},
      {std::ldexp(1.0, 1023), decimal_of(1, 1023)},
      {max, decimal_of((uint64_t{1} << 53) - 1, 971)},
  };
  for (const auto& c : cases) {
    // Starts with text in the string to show that the digits are appended, not written over it.
    std::string out = "x";
    append_json_whole_number(c.whole, &out);
    EXPECT_EQ(out, "x" + c.digits);
  }
}

TEST(JsonWriter, SeparatesValuesInNestedObjectsAndArrays) {
  std::string out;
  JsonWriter json(&out);
  json.begin_object();
  json.key("a");
  // The largest uint64_t, which a detour through a double would round.
  json.number(18446744073709551615u);
  json.key("b");
  json.begin_array();
  json.begin_object();
  json.key("c");
  json.null();
  json.end_object();
  json.text("d");
  // 1e30 has no exact double; the digits expected below are those of the nearest one, not a 1 with
  // thirty zeros.
  json.whole_number(1e30);
  // An empty array as a later element takes a comma before it and none inside.
  json.begin_array();
  json.end_array();
  json.end_array();
  // The array has closed, so the comma here depends on the outer object's flag having survived the
  // nested containers.
  json.key("e");
  json.begin_object();
  json.end_object();
  json.end_object();
  EXPECT_EQ(out, R"({"a": 18446744073709551615, "b": [{"c": null}, "d", )"
                 R"(1000000000000000019884624838656, []], "e": {}})");
}

}  // namespace
}  // namespace annosift
