#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sample/edits.h"
#include "sample/sample.h"

namespace annosift {

// The size an annotation declares in size/width and size/height, held
// against the size its image stores.
struct DeclaredSize {
  // The texts as written, none where the element is missing.
  std::optional<std::string> width;
  std::optional<std::string> height;
  // Whether both are the whole numbers of the stored size, or of the size
  // as the image is shown (its EXIF orientation turning it a quarter).
  bool matches = false;
  bool fixed = false;  // an edit sets the stored size
  // The size of the image the boxes are drawn on, for the rules: the shown
  // size when the declared one is that, otherwise the stored one.
  ImageSize image;
};

// The stored and shown sizes of an image in whole pixels (each >= 1).
struct StoredAndShown {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t shown_width = 0;
  uint32_t shown_height = 0;
  // Samples per pixel, 0 when not known: the depth of an added size.
  int channels = 0;
};

// The depth of an added size where the image's channels are not known:
// VOC's images are colour.
inline constexpr int kDefaultDepth = 3;

// Compares `declared` with `image`. With `fix`, and when it does not
// match, adds to `*edits` the stored width and height as the size, with
// image.channels as the depth, or kDefaultDepth when 0 (where a writer adds
// a size that is missing).
DeclaredSize check_declared_size(const SampleSize& declared,
                                 const StoredAndShown& image, bool fix,
                                 EditList* edits);

}  // namespace annosift
