/*
 * Counts values into bins fixed at construction: the factories build a sorted list of edges, and
 * add() finds a value's bin by binary search in it.
 */
#include "picture/histogram.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace annosift {

Histogram::Histogram(std::vector<double> edges) : edges_(std::move(edges)) {
  for (auto& series : counts_) series.assign(edges_.size() + 1, 0);
}

Histogram Histogram::log2_scale(int low_exponent, int high_exponent,
                                int per_doubling) {
  std::vector<double> edges;
  // Stepping in integers keeps rounding errors from adding up: (-1, 2, 2) runs from -2 to 4,
  // giving 7 edges.
  for (int step = low_exponent * per_doubling;
       step <= high_exponent * per_doubling; ++step) {
    edges.push_back(std::exp2(static_cast<double>(step) / per_doubling));
  }
  return Histogram(std::move(edges));
}

Histogram Histogram::whole_numbers(int last) {
  std::vector<double> edges;
  for (int edge = 1; edge <= last; ++edge) edges.push_back(edge);
  return Histogram(std::move(edges));
}

size_t Histogram::bin_of(double value) const {
  // NaN is below no edge, so the search would put it in the last bin.
  if (std::isnan(value)) return 0;
  // Finds the first edge above the value, so a value equal to an edge opens the bin there: with
  // edges 1, 2, 3, the value 2 gives bin 2.
  return std::upper_bound(edges_.begin(), edges_.end(), value) - edges_.begin();
}

void Histogram::add(double value, Series series) {
  ++counts_[series][bin_of(value)];
}

}  // namespace annosift
