#pragma once

#include <cstdint>

namespace annosift {

// The totals of one run, reported in the closing summary.
struct RunCounters {
  uint64_t total_invalid_bbox = 0;  // objects removed for an invalid box
  uint64_t total_invalid_file = 0;  // annotations that held an invalid box
  uint64_t total_empty_file = 0;    // annotations dropped with no object left
};

}  // namespace annosift
