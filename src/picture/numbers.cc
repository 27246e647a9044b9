/*
 * Groups digits by how many remain, so nothing is padded or reversed.
 */
#include "picture/numbers.h"

namespace annosift {

std::string with_thousands(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // With 12345, i = 2 leaves 3 digits: "12,345".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace annosift
