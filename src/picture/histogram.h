#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace annosift {

// Counts of values in fixed bins, for kept and for removed objects apart.
// The bins lie between sorted edges e[0] < e[1] < ... < e[n-1]: bin 0 holds
// every value below e[0] (and NaN), bin i holds [e[i-1], e[i]), and bin n
// every value from e[n-1] up. The bins never change, so a histogram stays
// the same size however many values it counts.
class Histogram {
 public:
  enum Series { kept, removed };

  // Edges at the powers of two from 2^low_exponent to 2^high_exponent,
  // `per_doubling` of them per doubling: a log scale.
  static Histogram log2_scale(int low_exponent, int high_exponent,
                              int per_doubling);
  // Edges 1, 2, ..., `last`: one bin per whole number 0 to last - 1, and
  // one for `last` and more.
  static Histogram whole_numbers(int last);

  void add(double value, Series series);

  size_t bins() const { return counts_[kept].size(); }
  // The edges; bin i lies between edges()[i - 1] and edges()[i].
  const std::vector<double>& edges() const { return edges_; }
  uint64_t count(size_t bin, Series series) const {
    return counts_[series][bin];
  }
  size_t bin_of(double value) const;

 private:
  explicit Histogram(std::vector<double> edges);

  std::vector<double> edges_;
  std::array<std::vector<uint64_t>, 2> counts_;
};

}  // namespace annosift
