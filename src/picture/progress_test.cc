/*
 * Checks number grouping, the progress line and the redraw interval with tables of inputs and
 * exact expected results. Elapsed times and time points are passed in as values, so no test sleeps
 * or depends on the speed of the machine.
 */
#include "picture/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "picture/numbers.h"

namespace annosift {
namespace {

// The largest 64-bit value has 20 digits, so its first group holds two.
TEST(WithThousands, PutsACommaBetweenGroupsOfThree) {
  const struct {
    uint64_t n;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {20000, "20,000"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {std::numeric_limits<uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_thousands(c.n), c.text);
}

// In the first case 12345 / 1.4523 is about 8,500.3 entries/s, and the 7,655 left take 0.9 s,
// shown as 0:01. With no total, 12345 / 2 = 6,172.5 rounds away from zero to 6,173. In the last
// case 999,000 entries at 100 per second take 9,990 s, or 2:46:30.
TEST(FormatProgress, GivesCountShareRateAndTimeLeft) {
  const struct {
    uint64_t done, total;
    double elapsed;
    const char* line;
  } cases[] = {
      {12345, 20000, 1.4523, "12,345/20,000  61%  8,500 entries/s  0:01 left"},
      // Before a second has passed the rate means nothing yet.
      {500, 1000, 0.5, "500/1,000  50%"},
      {0, 1000, 0, "0/1,000  0%"},
      {500, 1000, std::nan(""), "500/1,000  50%"},
      {10, 1000, 1, "10/1,000  1%  10 entries/s  1:39 left"},
      // Unknown total: no share and no time left.
      {12345, 0, 2, "12,345  6,173 entries/s"},
      {0, 0, 0, "0"},
      // Nothing done yet: no time left to give.
      {0, 100, 5, "0/100  0%  0 entries/s"},
      {100, 100, 2, "100/100  100%  50 entries/s  0:00 left"},
      {150, 100, 1, "150/100  100%  150 entries/s  0:00 left"},
      // The share rounds down, the time left up.
      {1999, 2000, 1, "1,999/2,000  99%  1,999 entries/s  0:01 left"},
      {100, 6100, 1, "100/6,100  1%  100 entries/s  1:00 left"},
      {100, 6000, 1, "100/6,000  1%  100 entries/s  0:59 left"},
      {1000, 3601000, 1, "1,000/3,601,000  0%  1,000 entries/s  1:00:00 left"},
      {1000, 1000000, 10, "1,000/1,000,000  0%  100 entries/s  2:46:30 left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_progress(c.done, c.total, c.elapsed), c.line)
        << c.done << "/" << c.total << " at " << c.elapsed;
  }
}

TEST(RedrawDue, AtMostTenTimesASecond) {
  using std::chrono::milliseconds;
  // Makes a time point from milliseconds since the clock's epoch; only differences between two of
  // them matter.
  const auto at = [](int ms) { return SteadyTime(milliseconds(ms)); };
  const struct {
    SteadyTime now;
    std::optional<SteadyTime> last_drawn;
    bool due;
  } cases[] = {
      {at(0), std::nullopt, true},
      {at(5000), std::nullopt, true},
      {at(5000), at(5000), false},
      {at(5099), at(5000), false},
      {at(5100), at(5000), true},
      {at(6000), at(5000), true},
      // A clock that steps back draws nothing until it has caught up.
      {at(4000), at(5000), false},
  };
  // The interval includes its end: 99 ms after the last drawing is too early, 100 ms is due.
  for (const auto& c : cases) {
    EXPECT_EQ(redraw_due(c.now, c.last_drawn), c.due)
        << c.now.time_since_epoch().count();
  }
}

// The octal \033 and the hexadecimal \x1b are the same escape byte, 27.
TEST(EraseLine, ReturnsToTheStartAndClears) {
  EXPECT_EQ(kEraseLine, "\r\x1b[K");
}

}  // namespace
}  // namespace annosift
