#pragma once

#include <string_view>

namespace annosift {

// Converts the text of a coordinate element to a double. Accepted, after
// stripping leading and trailing ASCII whitespace (space, tab, line feed,
// carriage return): an optional sign followed by either
//   - a decimal number: digits with at most one '.' among them and at least
//     one digit, optionally followed by 'e' or 'E', an optional sign and at
//     least one digit; or
//   - one of the words "inf", "infinity", "nan" in any mix of case.
// The value is the double nearest to the number; a magnitude beyond the
// range of doubles reads as infinity, a tiny one as 0 or a subnormal.
// Returns false for any other text (empty, whitespace only, "12px", "1,5",
// "0x10", "1_000", "nan(1)", ...).
bool parse_coordinate(std::string_view text, double* value);

}  // namespace annosift
