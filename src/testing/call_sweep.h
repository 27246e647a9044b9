#pragma once

#include <cstdint>
#include <functional>

namespace annosift {

// Runs `scenario(n)` for n = 0, 1, 2, ...: the scenario makes call n of a
// run fail (TestDisk::fail_call() or fail_call_of()), or disturbs the run
// there in another way (a signal raised from the call hook), and returns
// whether the run reached that call (for a failed call, the disk's
// failed_call() is not empty). The sweep ends at the first n the run no
// longer reaches; returns that n, the number of calls swept.
inline uint64_t for_every_call(
    const std::function<bool(uint64_t n)>& scenario) {
  uint64_t n = 0;
  while (scenario(n)) ++n;
  return n;
}

}  // namespace annosift
