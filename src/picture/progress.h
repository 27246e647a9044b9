#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace annosift {

// The progress line of a run `elapsed` seconds in, with `done` of `total`
// entries finished: "12,345/20,000  61%  8,500 entries/s  0:01 left".
// The percentage is rounded down (and never above 100), the rate rounded to
// a whole number, the time left rounded up, as M:SS or H:MM:SS. Rate and
// time left are given from kRateAfter seconds on, when they mean something;
// the time left only while the rate is above zero. An unknown total (0)
// gives the count and the rate alone: "12,345  8,500 entries/s".
std::string format_progress(uint64_t done, uint64_t total, double elapsed);

inline constexpr double kRateAfter = 1.0;

using SteadyTime = std::chrono::steady_clock::time_point;

// Whether to draw the progress line again at `now`, when it was last drawn
// at `last_drawn`: at most 10 times a second, and always the first time.
bool redraw_due(SteadyTime now, std::optional<SteadyTime> last_drawn);

// Takes the cursor back to the start of the line and clears it, on a
// terminal that understands ANSI escapes, ahead of drawing the line again
// or of writing other lines.
inline constexpr std::string_view kEraseLine = "\r\033[K";

}  // namespace annosift
