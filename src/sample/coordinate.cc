#include "sample/coordinate.h"

#include <locale.h>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <system_error>

namespace annosift {
namespace {

bool is_ascii_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view strip_ascii_whitespace(std::string_view text) {
  while (!text.empty() && is_ascii_whitespace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_ascii_whitespace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Removes a leading '+' or '-' and reports whether it was '-'.
bool take_sign(std::string_view* text) {
  if (text->empty()) return false;
  const char c = text->front();
  if (c != '+' && c != '-') return false;
  text->remove_prefix(1);
  return c == '-';
}

// `lower_word` is all lower case; `text` may be in any case.
bool equals_ignoring_ascii_case(std::string_view text,
                                std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// Unsigned "inf", "infinity" or "nan" in any case.
bool read_special_word(std::string_view text, double* magnitude) {
  if (equals_ignoring_ascii_case(text, "inf") ||
      equals_ignoring_ascii_case(text, "infinity")) {
    *magnitude = std::numeric_limits<double>::infinity();
    return true;
  }
  if (equals_ignoring_ascii_case(text, "nan")) {
    *magnitude = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

// Digits with at most one '.' and at least one digit, then optionally
// 'e'/'E', an optional sign and at least one digit. No sign in front.
bool is_unsigned_decimal(std::string_view text) {
  std::size_t i = 0;
  std::size_t digits = 0;
  bool seen_point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_ascii_digit(c)) {
      ++digits;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != 'e' && text[i] != 'E') return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!is_ascii_digit(text[i])) return false;
  }
  return true;
}

locale_t c_numeric_locale() {
  static const locale_t locale = [] {
    const locale_t made = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (made == locale_t{}) throw std::bad_alloc();
    return made;
  }();
  return locale;
}

// The slow path, for the magnitudes that std::from_chars does not deliver:
// it reports overflow and underflow alike as out of range and then leaves
// the value unset. strtod_l in the "C" locale yields infinity on overflow
// and the nearest double (0 or a subnormal) on underflow. It needs a
// terminated copy, which only these rare texts pay for.
double convert_with_c_strtod(std::string_view digits) {
  const std::string terminated(digits);
  return strtod_l(terminated.c_str(), nullptr, c_numeric_locale());
}

// `digits` has passed is_unsigned_decimal; the result is correctly rounded.
double convert_unsigned_decimal(std::string_view digits) {
  const char* const end = digits.data() + digits.size();
  double magnitude = 0.0;
  const auto [stop, ec] = std::from_chars(digits.data(), end, magnitude,
                                          std::chars_format::general);
  if (ec == std::errc{} && stop == end) return magnitude;
  return convert_with_c_strtod(digits);
}

}  // namespace

bool parse_coordinate(std::string_view text, double* value) {
  std::string_view rest = strip_ascii_whitespace(text);
  const bool negative = take_sign(&rest);
  double magnitude = 0.0;
  if (!read_special_word(rest, &magnitude)) {
    if (!is_unsigned_decimal(rest)) return false;
    magnitude = convert_unsigned_decimal(rest);
  }
  *value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace annosift
