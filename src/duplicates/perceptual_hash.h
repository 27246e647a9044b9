#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace annosift {

// A picture shrunk to a grid of 32 by 32 grey cells, each the mean of the
// pixels that fall in it, fed row by row as a decoder hands them out (at
// whatever size it decodes: the grid is the same for a picture and the
// same picture resized). A picture narrower or lower than the grid spreads
// each pixel over several cells, so no cell is left empty.
class GreyThumbnail {
 public:
  static constexpr int kSide = 32;

  // A picture of `width` by `height` pixels, both at least 1.
  GreyThumbnail(uint32_t width, uint32_t height);

  // Adds the next row, top to bottom: `width` pixels of `components` bytes
  // each, 1 (grey), 2 (grey and alpha), 3 (RGB) or 4 (RGBA); alpha is
  // ignored. Rows beyond `height` are ignored.
  void add_row(const uint8_t* pixels, int components);

  // True once every row has been added.
  bool complete() const { return next_row_ == height_; }

  // The grey level of cell (x, y), 0 to 255; 0 for a cell no row has
  // reached yet.
  double cell(int x, int y) const;

 private:
  uint32_t width_;
  uint32_t height_;
  uint32_t next_row_ = 0;
  std::array<uint64_t, kSide * kSide> sum_{};
  std::array<uint32_t, kSide * kSide> count_{};
  std::array<uint8_t, kSide> column_first_{};  // per column of the grid
  std::array<uint8_t, kSide> column_last_{};   // its cells' range
};

// The perceptual hash of a picture: the 64 lowest frequencies of the grid's
// two-dimensional DCT but the mean (the cosines of the first eleven
// diagonals, in order of frequency), each bit 1 where its coefficient lies
// above the median of the 64. Re-encoding, resizing and a shift of the
// brightness or the contrast move few coefficients across the median; so
// does a light crop, which moves the picture's features by a few per cent
// of its size. The hash has as many 1 bits as 0 bits but where coefficients
// tie (a flat picture hashes to 0).
uint64_t perceptual_hash(const GreyThumbnail& thumbnail);

// How many bits of `a` and `b` differ.
inline int hash_distance(uint64_t a, uint64_t b) {
  return __builtin_popcountll(a ^ b);
}

}  // namespace annosift
