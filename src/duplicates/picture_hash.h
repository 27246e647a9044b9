#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "duplicates/perceptual_hash.h"
#include "image/decode.h"

namespace annosift {

// The perceptual hash (perceptual_hash.h) of the image whose whole bytes
// are `bytes`: a JPEG decoded at an eighth of its size (a half or a quarter
// for one under 512 pixels on a side, whole under 128), in grey alone (its
// colour is neither decoded nor converted); a PNG or a WebP decoded whole.
// Returns false, leaving *hash unchanged, for any other format and for an
// image its decoder fails on. Safe to call from several threads at once.
bool perceptual_hash_of_image(std::string_view bytes, uint64_t* hash);

// Fills *thumbnail with the rows a reduced JPEG decode hands out (see
// decode_image(), reduced_jpeg_rows()), at the least size the hash above
// decodes a JPEG at: so a JPEG's rows taken by its decode check give the
// hash perceptual_hash_of_image() gives.
class ThumbnailRows : public ReducedRows {
 public:
  explicit ThumbnailRows(std::optional<GreyThumbnail>* thumbnail)
      : thumbnail_(thumbnail) {}
  // Twice the grid's side, so that every cell averages several pixels.
  uint32_t least_side() const override { return 2 * GreyThumbnail::kSide; }
  void begin(uint32_t width, uint32_t height) override {
    thumbnail_->emplace(width, height);
  }
  void add_row(const uint8_t* pixels, int components) override {
    (*thumbnail_)->add_row(pixels, components);
  }

 private:
  std::optional<GreyThumbnail>* thumbnail_;
};

// The hash of a thumbnail ThumbnailRows filled: false, leaving *hash
// unchanged, when it holds none or not all of its rows.
bool perceptual_hash_of_rows(const std::optional<GreyThumbnail>& thumbnail,
                             uint64_t* hash);

// The grid that hash is taken of: on success *thumbnail holds it whole; on
// failure it holds nothing or part of the picture.
bool thumbnail_of_image(std::string_view bytes,
                        std::optional<GreyThumbnail>* thumbnail);

}  // namespace annosift
