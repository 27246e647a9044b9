/*
 * Formats the progress line and decides when to redraw it. Neither function reads a clock or
 * writes to a terminal: the caller passes in the times and does the drawing.
 */
#include "picture/progress.h"

#include <algorithm>
#include <cmath>

#include "picture/numbers.h"

namespace annosift {
namespace {

constexpr std::chrono::milliseconds kRedrawInterval(100);

std::string two_digits(uint64_t n) {
  return std::string(n < 10 ? "0" : "") + std::to_string(n);
}

std::string clock_time(uint64_t seconds) {
  const uint64_t hours = seconds / 3600;
  const uint64_t minutes = seconds / 60 % 60;
  const std::string rest = two_digits(seconds % 60);
  if (hours == 0) return std::to_string(minutes) + ":" + rest;
  return std::to_string(hours) + ":" + two_digits(minutes) + ":" + rest;
}

}  // namespace

std::string format_progress(uint64_t done, uint64_t total, double elapsed) {
  std::string line = with_thousands(done);
  if (total > 0) {
    // Multiplying as double keeps a large count from overflowing.
    const uint64_t percent = std::min<uint64_t>(
        100, static_cast<uint64_t>(static_cast<double>(done) * 100 / total));
    line += "/" + with_thousands(total) + "  " + std::to_string(percent) + "%";
  }
  // Written as a negation so that NaN, which fails every comparison, also stops here.
  if (!(elapsed >= kRateAfter)) return line;
  const double rate = static_cast<double>(done) / elapsed;
  line += "  " + with_thousands(static_cast<uint64_t>(std::llround(rate))) +
          " entries/s";
  if (total > 0 && rate > 0) {
    // Unsigned subtraction would wrap when done exceeds total, so an overrun counts as nothing
    // left.
    const uint64_t left = total > done ? total - done : 0;
    const double seconds = std::ceil(static_cast<double>(left) / rate);
    line += "  " + clock_time(static_cast<uint64_t>(seconds)) + " left";
  }
  return line;
}

bool redraw_due(SteadyTime now, std::optional<SteadyTime> last_drawn) {
  return !last_drawn || now - *last_drawn >= kRedrawInterval;
}

}  // namespace annosift
