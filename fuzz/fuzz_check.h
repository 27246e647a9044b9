#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// A broken invariant: prints which one, where, and `detail` (a std::string),
// then aborts, so that libFuzzer keeps the input and the replayer fails.
#define FUZZ_CHECK(cond, detail)                                      \
  do {                                                                \
    if (!(cond)) {                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", __FILE__, \
                   __LINE__, #cond, std::string(detail).c_str());     \
      std::abort();                                                   \
    }                                                                 \
  } while (0)

// `s` in single quotes for a message, with bytes outside printable ASCII as
// \xNN, cut after `limit` bytes (marked "...").
inline std::string quoted(std::string_view s, size_t limit) {
  std::string out = "'";
  for (unsigned char c : s.substr(0, limit)) {
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + (s.size() > limit ? "'..." : "'");
}
