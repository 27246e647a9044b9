#pragma once

#include <cstdint>
#include <string>

namespace annosift {

// `n` in decimal with a comma between each group of three digits:
// "1,234,567".
std::string with_thousands(uint64_t n);

}  // namespace annosift
