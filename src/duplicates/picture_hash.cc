#include "duplicates/picture_hash.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <optional>
#include <vector>

#include "duplicates/perceptual_hash.h"

namespace annosift {
namespace {

// libjpeg reports a failure by a longjmp out of its error handler; the
// function that calls it holds nothing with a destructor, which the jump
// would skip: the thumbnail is the caller's.
struct JpegJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_jump(j_common_ptr jpeg) {
  std::longjmp(reinterpret_cast<JpegJump*>(jpeg->err)->jump, 1);
}

void jpeg_ignore_message(j_common_ptr, int) {}

// What libjpeg may allocate: the coefficients of a progressive JPEG of
// about 350 megapixels.
constexpr long kJpegMemoryLimit = 1L << 30;

// libjpeg's CMYK is that of Adobe's JPEGs, inverted (255 is no ink): so a
// channel's level is its value times K's.
void cmyk_to_rgb(const JSAMPLE* cmyk, JDIMENSION width, JSAMPLE* rgb) {
  for (JDIMENSION x = 0; x < width; x++) {
    unsigned k = cmyk[4 * x + 3];
    for (int c = 0; c < 3; c++)
      rgb[3 * x + c] = static_cast<JSAMPLE>(cmyk[4 * x + c] * k / 255);
  }
}

bool jpeg_thumbnail(std::string_view bytes,
                    std::optional<GreyThumbnail>* thumbnail) {
  jpeg_decompress_struct jpeg;
  JpegJump errors;
  jpeg.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_jump;
  errors.manager.emit_message = jpeg_ignore_message;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&jpeg);
    return false;
  }
  jpeg_create_decompress(&jpeg);
  jpeg.mem->max_memory_to_use = kJpegMemoryLimit;
  jpeg_mem_src(&jpeg, reinterpret_cast<const unsigned char*>(bytes.data()),
               bytes.size());
  jpeg_read_header(&jpeg, TRUE);
  // An eighth of the size, or less reduced where that would leave fewer
  // pixels than the grid has cells on a side, twice over.
  jpeg.scale_num = 1;
  jpeg.scale_denom = 8;
  while (jpeg.scale_denom > 1 &&
         std::min(jpeg.image_width, jpeg.image_height) / jpeg.scale_denom <
             2 * GreyThumbnail::kSide)
    jpeg.scale_denom /= 2;
  jpeg.do_fancy_upsampling = FALSE;
  // A CMYK or YCCK JPEG has no grey of its own: libjpeg hands out its
  // four channels, made RGB here.
  const bool cmyk =
      jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK;
  if (!cmyk) jpeg.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&jpeg);
  thumbnail->emplace(jpeg.output_width, jpeg.output_height);
  auto* pool = reinterpret_cast<j_common_ptr>(&jpeg);
  JSAMPARRAY row = jpeg.mem->alloc_sarray(
      pool, JPOOL_IMAGE, jpeg.output_width * jpeg.output_components, 1);
  JSAMPARRAY rgb =
      jpeg.mem->alloc_sarray(pool, JPOOL_IMAGE, jpeg.output_width * 3, 1);
  while (jpeg.output_scanline < jpeg.output_height) {
    jpeg_read_scanlines(&jpeg, row, 1);
    if (cmyk) {
      cmyk_to_rgb(row[0], jpeg.output_width, rgb[0]);
      (*thumbnail)->add_row(rgb[0], 3);
    } else {
      (*thumbnail)->add_row(row[0], 1);
    }
  }
  jpeg_destroy_decompress(&jpeg);
  return true;
}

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
  uint8_t *u = nullptr, *v = nullptr;
  uint8_t* luma = WebPDecodeYUV(reinterpret_cast<const uint8_t*>(bytes.data()),
                                bytes.size(), &width, &height, &u, &v,
                                &y_stride, &u_v_stride);
  if (luma == nullptr) return false;
  thumbnail->emplace(width, height);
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
    decoded = jpeg_thumbnail(bytes, thumbnail);
  } else if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
    decoded = png_thumbnail(bytes, thumbnail);
  } else if (bytes.size() >= 12 && bytes.starts_with("RIFF") &&
             bytes.substr(8, 4) == "WEBP") {
    decoded = webp_thumbnail(bytes, thumbnail);
  }
  return decoded && (*thumbnail)->complete();
}

bool perceptual_hash_of_image(std::string_view bytes, uint64_t* hash) {
  std::optional<GreyThumbnail> thumbnail;
  if (!thumbnail_of_image(bytes, &thumbnail)) return false;
  *hash = perceptual_hash(*thumbnail);
  return true;
}

}  // namespace annosift
