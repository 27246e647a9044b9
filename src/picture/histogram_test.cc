/*
 * Checks the edges that the log scale produces, the bin chosen for values on, beside and far from
 * an edge, and that the two series are counted apart. Bins are tested through bin_of() first, then
 * through add() and count().
 */
#include "picture/histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace annosift {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Histogram, LogScaleHasItsEdgesAtPowersOfTwo) {
  // Steps -2 to 4, halved, are the exponents -1, -0.5, ..., 2: seven edges and so eight bins.
  // Exponent -0.5 is sqrt(0.5) and 1.5 is sqrt(8).
  const Histogram histogram = Histogram::log2_scale(-1, 2, 2);
  const std::vector<double> edges = {0.5, std::sqrt(0.5), 1, std::sqrt(2),
                                     2,   std::sqrt(8),   4};
  ASSERT_EQ(histogram.edges().size(), edges.size());
  for (size_t i = 0; i < edges.size(); ++i) {
    EXPECT_DOUBLE_EQ(histogram.edges()[i], edges[i]) << i;
  }
  EXPECT_EQ(histogram.bins(), edges.size() + 1);
}

TEST(Histogram, PutsEachValueInTheBinThatHoldsIt) {
  const Histogram log = Histogram::log2_scale(0, 2, 2);  // 1 1.41 2 2.83 4
  const Histogram whole = Histogram::whole_numbers(3);   // 1 2 3
  // 1.41 and 1.42 lie on either side of sqrt(2), about 1.4142, while 1, 2 and 4 check that an edge
  // belongs to the bin above it.
  const struct {
    const Histogram& histogram;
    double value;
    size_t bin;
  } cases[] = {
      {log, std::nan(""), 0},
      {log, -kInf, 0},
      {log, -1, 0},
      {log, 0, 0},
      {log, 0.999, 0},
      {log, 1, 1},
      {log, 1.41, 1},
      {log, 1.42, 2},
      {log, 2, 3},
      {log, 3.99, 4},
      {log, 4, 5},
      {log, 1e300, 5},
      {log, kInf, 5},
      {whole, 0, 0},
      {whole, 0.5, 0},
      {whole, 1, 1},
      {whole, 2, 2},
      {whole, 3, 3},
      {whole, 1000, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.histogram.bin_of(c.value), c.bin) << c.value;
  }
}

TEST(Histogram, CountsKeptAndRemovedApart) {
  Histogram histogram = Histogram::whole_numbers(3);
  histogram.add(0, Histogram::kept);
  histogram.add(2, Histogram::kept);
  histogram.add(2, Histogram::kept);
  histogram.add(2, Histogram::removed);
  histogram.add(7, Histogram::removed);
  // Edges 1, 2, 3 make four bins; 7 lies beyond the last edge and lands in bin 3.
  const uint64_t kept[] = {1, 0, 2, 0};
  const uint64_t removed[] = {0, 0, 1, 1};
  for (size_t bin = 0; bin < histogram.bins(); ++bin) {
    EXPECT_EQ(histogram.count(bin, Histogram::kept), kept[bin]) << bin;
    EXPECT_EQ(histogram.count(bin, Histogram::removed), removed[bin]) << bin;
  }
}

}  // namespace
}  // namespace annosift
