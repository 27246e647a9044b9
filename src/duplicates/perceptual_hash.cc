#include "duplicates/perceptual_hash.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace annosift {
namespace {

constexpr int kSide = GreyThumbnail::kSide;
// Frequencies 0 to 10 in each direction hold the first eleven diagonals.
constexpr int kFrequencies = 11;
constexpr int kBits = 64;

// The cells [first, last] of the grid that pixel `at` of `size` covers: the
// one its start falls in, and for a picture smaller than the grid the
// further cells up to its end.
void cells_of_pixel(uint32_t at, uint32_t size, uint8_t* first, uint8_t* last) {
  uint64_t begin = uint64_t{at} * kSide / size;
  uint64_t end = (uint64_t{at + 1} * kSide + size - 1) / size;  // past it
  *first = static_cast<uint8_t>(begin);
  *last = static_cast<uint8_t>(std::max(begin, end - 1));
}

}  // namespace

GreyThumbnail::GreyThumbnail(uint32_t width, uint32_t height)
    : width_(std::max<uint32_t>(width, 1)),
      height_(std::max<uint32_t>(height, 1)) {
  // Only when the picture is narrower than the grid does a column of the
  // grid depend on more than the pixel's own start: keep it per column.
  if (width_ < kSide) {
    for (uint32_t x = 0; x < width_; x++) {
      uint8_t first, last;
      cells_of_pixel(x, width_, &first, &last);
      column_first_[x] = first;
      column_last_[x] = last;
    }
  }
}

void GreyThumbnail::add_row(const uint8_t* pixels, int components) {
  if (next_row_ >= height_) return;
  uint8_t row_first, row_last;
  cells_of_pixel(next_row_, height_, &row_first, &row_last);
  next_row_++;
  // The row's grey levels summed per column of the grid first, then
  // spread over the rows of the grid it covers.
  std::array<uint64_t, kSide> sums{};
  std::array<uint32_t, kSide> counts{};
  for (uint32_t x = 0; x < width_; x++) {
    const uint8_t* p = pixels + size_t{x} * components;
    // ITU-R BT.601 luma, in fixed point.
    uint32_t grey =
        components >= 3 ? (77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8 : p[0];
    if (width_ >= kSide) {
      uint32_t c = static_cast<uint32_t>(uint64_t{x} * kSide / width_);
      sums[c] += grey;
      counts[c]++;
    } else {
      for (int c = column_first_[x]; c <= column_last_[x]; c++) {
        sums[c] += grey;
        counts[c]++;
      }
    }
  }
  for (int y = row_first; y <= row_last; y++) {
    for (int c = 0; c < kSide; c++) {
      sum_[y * kSide + c] += sums[c];
      count_[y * kSide + c] += counts[c];
    }
  }
}

double GreyThumbnail::cell(int x, int y) const {
  uint32_t n = count_[y * kSide + x];
  return n == 0 ? 0.0 : static_cast<double>(sum_[y * kSide + x]) / n;
}

uint64_t perceptual_hash(const GreyThumbnail& thumbnail) {
  // cosine[u][x] of the DCT-II of 32 points.
  static const auto cosine = [] {
    std::array<std::array<double, kSide>, kFrequencies> c{};
    for (int u = 0; u < kFrequencies; u++) {
      for (int x = 0; x < kSide; x++) {
        c[u][x] = std::cos(std::numbers::pi * (2 * x + 1) * u / (2 * kSide));
      }
    }
    return c;
  }();
  // Each row's low frequencies, then those of each column of them.
  std::array<std::array<double, kFrequencies>, kSide> rows{};
  for (int y = 0; y < kSide; y++) {
    for (int u = 0; u < kFrequencies; u++) {
      double s = 0;
      for (int x = 0; x < kSide; x++) s += cosine[u][x] * thumbnail.cell(x, y);
      rows[y][u] = s;
    }
  }
  std::array<double, kBits> coefficients{};
  int n = 0;
  // Diagonals 1 to 10 in order, each by rising horizontal frequency: 65
  // coefficients, of which the first 64 count.
  for (int diagonal = 1; diagonal < kFrequencies && n < kBits; diagonal++) {
    for (int u = 0; u <= diagonal && n < kBits; u++) {
      int v = diagonal - u;
      double s = 0;
      for (int y = 0; y < kSide; y++) s += cosine[v][y] * rows[y][u];
      // A flat picture's coefficients are rounding noise: make them 0.
      coefficients[n++] = std::fabs(s) < 1e-6 ? 0 : s;
    }
  }
  std::array<double, kBits> sorted = coefficients;
  std::nth_element(sorted.begin(), sorted.begin() + kBits / 2, sorted.end());
  double upper = sorted[kBits / 2];
  double lower = *std::max_element(sorted.begin(), sorted.begin() + kBits / 2);
  double median = (lower + upper) / 2;
  uint64_t hash = 0;
  for (int i = 0; i < kBits; i++) {
    if (coefficients[i] > median) hash |= uint64_t{1} << i;
  }
  return hash;
}

}  // namespace annosift
