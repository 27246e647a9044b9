#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// A broken invariant: prints which one, where, and `detail` (a std::string),
// then aborts, so that libFuzzer keeps the input and the replayer fails.
#define FUZZ_CHECK(cond, detail)                                          \
  do {                                                                    \
    if (!(cond)) {                                                        \
      std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", __FILE__,     \
                   __LINE__, #cond, std::string(detail).c_str());         \
      std::abort();                                                       \
    }                                                                     \
  } while (0)
