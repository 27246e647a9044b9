#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"

namespace annosift {

// The header check of an image: what it is, how large, which way up, and
// whether it is whole, from its first and last bytes alone. The probe knows
// no files: the caller hands it the bytes through an ImageBytes.
//
// What the header check finds, per format (the format is told from the
// content, never from the name):
//   - JPEG: the frame size (SOFn), the EXIF orientation of the first APP1
//     Exif segment, and whether an end-of-image marker follows the first
//     scan. Bytes after that marker (padding, appended data) are allowed.
//     It cannot find damage inside the entropy-coded data.
//   - PNG: the IHDR size, and whether an IEND chunk lies in the last 4 KiB
//     or, if not there, ends the chunks walked by their lengths (bytes
//     after it are allowed). It cannot find damage inside IDAT.
//   - GIF: the logical screen size. It cannot find a cut: the trailer byte
//     proves nothing without walking the blocks, which decode_image does.
//   - BMP: the size of the BITMAPINFOHEADER (or later) or BITMAPCOREHEADER,
//     a negative height meaning rows stored top first; for uncompressed
//     pixels, whether they all lie within the file.
//   - WebP: the canvas size of a VP8, VP8L or VP8X image, and whether the
//     RIFF chunk lies within the file.
//   - TIFF: ImageWidth, ImageLength and Orientation of IFD0. It cannot find
//     a cut in the strips. BigTIFF is not read: it counts as no image of a
//     known format.

enum class ImageFormat { kJpeg, kPng, kGif, kBmp, kWebp, kTiff };

struct ImageInfo {
  ImageFormat format = ImageFormat::kJpeg;
  uint32_t width = 0;
  uint32_t height = 0;
  // 1..8 as EXIF and TIFF number them, or 0 when the format has none or
  // none (or none of these values) is stored.
  int orientation = 0;
  // Samples per pixel, where the header says: a JPEG's components (1 grey,
  // 3 colour, 4 CMYK), a PNG's by its colour type (a palette counts 3);
  // 0 for the other formats.
  int channels = 0;
};

// Width and height in whole pixels.
struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// "jpeg", "png", "gif", "bmp", "webp" or "tiff".
std::string_view format_name(ImageFormat format);

// The extensions files of `format` usually have, lowercase with the dot,
// the most common first: ".jpg", ".jpeg", ".jpe", ".jfif" for JPEG.
std::span<const std::string_view> format_extensions(ImageFormat format);

// Whether `extension` (with the dot, any case) is one of
// format_extensions(format).
bool has_format_extension(ImageFormat format, std::string_view extension);

// The size as the image is shown: orientations 5 to 8 turn it a quarter
// (5 and 7 also mirror it), which swaps width and height.
PixelSize oriented_size(const ImageInfo& info);

// The bytes of one image, owned by the caller (an open file, a buffer).
// Implementations need not be thread-safe: each probe uses its own.
class ImageBytes {
 public:
  virtual ~ImageBytes() = default;
  virtual uint64_t size() const = 0;
  // Replaces *out with the bytes at [offset, offset + n), fewer only where
  // the image ends before. A failure is the caller's own (an I/O error),
  // returned unchanged by the probe.
  virtual Status read(uint64_t offset, size_t n, std::string* out) = 0;
};

// ImageBytes over bytes in memory, which must outlive it.
class MemoryImageBytes : public ImageBytes {
 public:
  explicit MemoryImageBytes(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  Status read(uint64_t offset, size_t n, std::string* out) override;

 private:
  std::string_view bytes_;
};

// The header check. Reads the first 4 KiB and the last 4 KiB, and of the
// headers that lie past the head, in pieces of at least 4 KiB: a JPEG's
// segments up to its first scan (skipped by their lengths, only the frame
// header and the Exif segment read whole), a TIFF's IFD0. A JPEG whose
// end-of-image marker is not in the tail is searched on from its first
// scan, which reads the rest of a file that is cut short or has data
// appended; a PNG whose IEND is not in the tail has its chunk headers read
// one by one.
//
// On success fills *info. On failure leaves *info unchanged and returns
// either the failure of src.read or Status::BadContent(path_for_errors,
// cause) for an image at fault: "empty file", "not an image of a known
// format", "truncated JPEG: no end-of-image marker", "truncated PNG: no
// IEND chunk", ...
//
// Safe to call from several threads at once, each with its own src.
Status probe_image(ImageBytes& src, const std::string& path_for_errors,
                   ImageInfo* info);

}  // namespace annosift
