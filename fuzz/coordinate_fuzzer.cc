// Fuzz target for coordinate text: parse_coordinate must agree with a slow
// reference on every input, in what it accepts and in the bits of the value
// (any NaN matching any NaN).
//
// The reference recognises the grammar with a table-driven automaton over
// the whole text, whitespace included, and converts an accepted text with
// strtod in the "C" locale, which rounds correctly and reads a huge
// magnitude as infinity and a tiny one as 0 or a subnormal.

#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "sample/coordinate.h"
#include "fuzz_check.h"

namespace {

// States of the automaton; the accepting ones are marked below.
enum State {
  kLead,        // leading whitespace
  kSigned,      // after the sign
  kInt,         // digits before any point          (accepting)
  kPointFirst,  // a point with no digit before it
  kFrac,        // digits after a point, or "12."   (accepting)
  kExp,         // after 'e'
  kExpSigned,   // after the exponent's sign
  kExpDigits,   // exponent digits                  (accepting)
  kWord,        // inside "inf", "infinity" or "nan"
  kWordEnd,     // one of the three words complete  (accepting)
  kTrail,       // trailing whitespace              (accepting)
  kReject,
};

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Recognises the text; on success `*number` is it without the surrounding
// whitespace.
bool recognise(std::string_view text, std::string* number) {
  static constexpr std::string_view kWords[] = {"inf", "infinity", "nan"};
  State state = kLead;
  std::string word;  // letters of the word read so far, lowered
  number->clear();
  for (char c : text) {
    State next = kReject;
    switch (state) {
      case kLead:
        if (space(c)) {
          next = kLead;
          break;
        }
        [[fallthrough]];
      case kSigned:
        if (state == kLead && (c == '+' || c == '-'))
          next = kSigned;
        else if (digit(c))
          next = kInt;
        else if (c == '.')
          next = kPointFirst;
        else if (std::strchr("in", lower(c)) != nullptr && c != '\0')
          next = kWord;
        break;
      case kInt:
        if (digit(c))
          next = kInt;
        else if (c == '.')
          next = kFrac;
        else if (lower(c) == 'e')
          next = kExp;
        else if (space(c))
          next = kTrail;
        break;
      case kPointFirst:
        if (digit(c)) next = kFrac;
        break;
      case kFrac:
        if (digit(c))
          next = kFrac;
        else if (lower(c) == 'e')
          next = kExp;
        else if (space(c))
          next = kTrail;
        break;
      case kExp:
        if (c == '+' || c == '-')
          next = kExpSigned;
        else if (digit(c))
          next = kExpDigits;
        break;
      case kExpSigned:
      case kExpDigits:
        if (digit(c))
          next = kExpDigits;
        else if (state == kExpDigits && space(c))
          next = kTrail;
        break;
      case kWord:
      case kWordEnd:
        if (space(c)) {
          next = state == kWordEnd ? kTrail : kReject;
        } else {
          next = kWord;
        }
        break;
      case kTrail:
        if (space(c)) next = kTrail;
        break;
      case kReject:
        break;
    }
    if (next == kWord) {
      word.push_back(lower(c));
      next = kReject;
      for (std::string_view w : kWords) {
        if (w.substr(0, word.size()) == word) next = kWord;
        if (w == word) {
          next = kWordEnd;
          break;
        }
      }
    }
    state = next;
    if (state == kReject) return false;
    if (state != kLead && state != kTrail) number->push_back(c);
  }
  return state == kInt || state == kFrac || state == kExpDigits ||
         state == kWordEnd || state == kTrail;
}

std::optional<double> reference(std::string_view text) {
  std::string number;
  if (!recognise(text, &number)) return std::nullopt;
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  FUZZ_CHECK(c_locale != locale_t{}, "no C locale");
  char* end = nullptr;
  const double value = strtod_l(number.c_str(), &end, c_locale);
  FUZZ_CHECK(end == number.c_str() + number.size(),
             "strtod stopped early in '" + number + "'");
  return value;
}

std::string bits_of(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  char out[32];
  std::snprintf(out, sizeof out, "%016llx",
                static_cast<unsigned long long>(bits));
  return out;
}

std::string printable(std::string_view s) { return quoted(s, 120); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  double got = 12345.0;
  const bool accepted = annosift::parse_coordinate(text, &got);
  const std::optional<double> want = reference(text);
  FUZZ_CHECK(accepted == want.has_value(),
             printable(text) + (accepted ? " accepted" : " refused") +
                 ", reference disagrees");
  if (!accepted) {
    FUZZ_CHECK(bits_of(got) == bits_of(12345.0),
               "a refused text changed the value: " + printable(text));
    return 0;
  }
  if (std::isnan(*want)) {
    FUZZ_CHECK(std::isnan(got), printable(text) + " read as " + bits_of(got));
  } else {
    FUZZ_CHECK(bits_of(got) == bits_of(*want),
               printable(text) + " read as " + bits_of(got) + ", reference " +
                   bits_of(*want));
  }
  return 0;
}
