#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "duplicates/perceptual_hash.h"

namespace annosift {

// The perceptual hash (perceptual_hash.h) of the image whose whole bytes
// are `bytes`: a JPEG decoded at an eighth of its size (a half or a quarter
// for one under 512 pixels on a side, whole under 128), in grey alone (its
// colour is neither decoded nor converted); a PNG or a WebP decoded whole.
// Returns false, leaving *hash unchanged, for any other format and for an
// image its decoder fails on. Safe to call from several threads at once.
bool perceptual_hash_of_image(std::string_view bytes, uint64_t* hash);

// The grid that hash is taken of: on success *thumbnail holds it whole; on
// failure it holds nothing or part of the picture.
bool thumbnail_of_image(std::string_view bytes,
                        std::optional<GreyThumbnail>* thumbnail);

}  // namespace annosift
