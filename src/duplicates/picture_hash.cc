/*
 * Turns the bytes of a JPEG, PNG or WebP into a small grey thumbnail and hashes that. The decoder
 * is chosen by the signature at the start of the bytes, not by a file name. Each path first
 * emplaces the thumbnail with the decoded size and then adds rows to it. A hash is taken only of a
 * thumbnail that reports itself complete, so a decode that stops midway yields none.
 */
#include "duplicates/picture_hash.h"

#include <png.h>
#include <webp/decode.h>

#include <optional>
#include <vector>

#include "duplicates/perceptual_hash.h"
#include "image/decode.h"

namespace annosift {
namespace {

// More pixels than a PNG or WebP decoded whole may have: a forged size
// would otherwise have gigabytes allocated.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

bool png_thumbnail(std::string_view bytes,
                   std::optional<GreyThumbnail>* thumbnail) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return false;
  // RGB, whose luma the thumbnail takes as a JPEG's decoder would: libpng's
  // own grey is computed in linear light, a different tone curve.
  image.format = PNG_FORMAT_RGB;
  // The product is taken in 64 bits: in 32 bits, 65536 by 65536 would wrap to 0 and pass. At the
  // limit, the RGB buffer below takes 3 * 2^28 = 805306368 bytes.
  if (uint64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  thumbnail->emplace(image.width, image.height);
  for (uint32_t y = 0; y < image.height; y++)
    (*thumbnail)->add_row(&pixels[size_t{y} * image.width * 3], 3);
  return true;
}

bool webp_thumbnail(std::string_view bytes,
                    std::optional<GreyThumbnail>* thumbnail) {
  int width = 0, height = 0, u_v_stride = 0, y_stride = 0;
  if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                   &width, &height) ||
      uint64_t(width) * uint64_t(height) > kMaxPixels)
    return false;
  // The chroma planes go unread. They belong to the block returned as luma, so the one WebPFree()
  // releases all three.
  uint8_t *u = nullptr, *v = nullptr;
  uint8_t* luma = WebPDecodeYUV(reinterpret_cast<const uint8_t*>(bytes.data()),
                                bytes.size(), &width, &height, &u, &v,
                                &y_stride, &u_v_stride);
  if (luma == nullptr) return false;
  thumbnail->emplace(width, height);
  // Rows lie y_stride bytes apart, which may be more than the width.
  for (int y = 0; y < height; y++)
    (*thumbnail)->add_row(luma + size_t(y) * y_stride, 1);
  WebPFree(luma);
  return true;
}

}  // namespace

bool thumbnail_of_image(std::string_view bytes,
                        std::optional<GreyThumbnail>* thumbnail) {
  bool decoded = false;
  if (bytes.starts_with("\xff\xd8\xff")) {
    ThumbnailRows rows(thumbnail);
    decoded = reduced_jpeg_rows(bytes, &rows);
  } else if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
    decoded = png_thumbnail(bytes, thumbnail);
  } else if (bytes.size() >= 12 && bytes.starts_with("RIFF") &&
             bytes.substr(8, 4) == "WEBP") {
    // The size test comes first in the condition because substr(8) throws on fewer than 8 bytes.
    // Bytes 4 to 7 hold the RIFF size and are not compared.
    decoded = webp_thumbnail(bytes, thumbnail);
  }
  // An unknown format leaves decoded false, which keeps an empty optional from being dereferenced
  // here.
  return decoded && (*thumbnail)->complete();
}

bool perceptual_hash_of_rows(const std::optional<GreyThumbnail>& thumbnail,
                             uint64_t* hash) {
  if (!thumbnail.has_value() || !thumbnail->complete()) return false;
  *hash = perceptual_hash(*thumbnail);
  return true;
}

bool perceptual_hash_of_image(std::string_view bytes, uint64_t* hash) {
  std::optional<GreyThumbnail> thumbnail;
  if (!thumbnail_of_image(bytes, &thumbnail)) return false;
  *hash = perceptual_hash(*thumbnail);
  return true;
}

}  // namespace annosift
