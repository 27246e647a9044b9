#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "image/probe.h"

namespace annosift {

// The decode check: everything probe_image checks, then the image read
// through to its end, failing on any error and on any warning of the
// decoder (a warning is damage that a viewer would paint over).
//
// What it finds beyond the header check, per format:
//   - JPEG (libjpeg): every fault the decoder reports in the markers and
//     in the entropy-coded data: a bad Huffman code (every code is
//     checked, wherever it lies), data that ends before the last block or
//     goes on past it, a missing restart marker. It
//     decodes at an eighth of the size: every Huffman code is still
//     decoded, but the inverse DCT, which cannot fail, makes one pixel of
//     each block, and a sequential JPEG needs no buffer of the whole image
//     (reading the coefficients alone would fill one, for no less time:
//     both take about four fifths of a full decode's time, nearly all of
//     it the Huffman decoding). Huffman codes resynchronise, so some
//     damage decodes without any complaint: of 200 photos of 100 KB each,
//     a flipped bit was found in a third, 100 bytes cut out of the scan in
//     half, 16 bytes overwritten in nineteen of twenty. A progressive JPEG
//     whose coefficients would take over 1 GiB is refused as too large to
//     decode.
//   - PNG (libpng): every chunk's CRC, the zlib stream of IDAT and the
//     filtering of every row, and the chunks up to IEND. The ancillary
//     chunks that speak of the image (text, ICC profile, ...) are skipped
//     but for their CRC: what they say is no damage.
//   - WebP (libwebp): the whole still image decoded; a lossy image's
//     arithmetic code finds a cut but seldom a changed byte. An animation
//     is checked by its header only.
//   - TIFF (libtiff): every strip or tile of the first image decoded (a
//     JPEG-coded one as a JPEG above), and the tags of IFD0 read;
//     libtiff's warnings count as failures too, but those of tags it does
//     not know and of values it drops of tags that only describe the image
//     (Orientation 0). Further images are not read.
//   - GIF: the block structure walked to the trailer, which finds a cut;
//     the LZW codes of the frames are not decoded, so damage inside them
//     goes unseen.
//   - BMP: only what the header check finds (a cut in uncompressed pixels);
//     run-length coded pixels are not read.
//
// The budget: a JPEG, PNG, WebP or TIFF declaring over 2^27 pixels, or a
// TIFF of over 1 GiB of samples, is refused before its pixels are decoded
// ("too large to decode: ..."); within it a decode's work and memory
// follow from the declared size.
//
// On success fills *info as probe_image does. On failure leaves it
// unchanged and returns Status::BadContent(path_for_errors, cause), e.g.
// "corrupt JPEG data: bad Huffman code", or, when a decoder could not
// allocate what the budget allows, Status::IoError(path_for_errors,
// ENOMEM).
//
// With `rows`, a JPEG's decode also hands out its picture, as
// reduced_jpeg_rows() below would, at no cost of a second decode: only
// when the check passes is the picture whole. A JPEG whose colour cannot
// be made grey, and every other format, is checked as without `rows`, and
// hands none out.
//
// Safe to call from several threads at once.
class ReducedRows;
Status decode_image(std::string_view bytes, const std::string& path_for_errors,
                    ImageInfo* info, ReducedRows* rows = nullptr);

// Takes the rows of a picture as a reduced decode hands them out.
class ReducedRows {
 public:
  virtual ~ReducedRows() = default;
  // The least number of pixels the picture's shorter side is decoded at,
  // where the picture has that many.
  virtual uint32_t least_side() const = 0;
  // Once, before the first row: the size the picture is decoded at.
  virtual void begin(uint32_t width, uint32_t height) = 0;
  // The next row, top to bottom: `width` pixels of 1 (grey) or 3 (RGB)
  // bytes each.
  virtual void add_row(const uint8_t* pixels, int components) = 0;
};

// Decodes the JPEG `bytes` for its picture alone, not as a check: at an
// eighth of its size, or halved less while that would leave its shorter
// side under rows->least_side() pixels (whole at the least); in grey,
// without colour conversion, but for a CMYK or YCCK JPEG, whose rows come
// as RGB. Warnings are ignored. Returns false for a JPEG the decoder fails
// on or whose colour has no grey (rows handed out until then, if any).
bool reduced_jpeg_rows(std::string_view bytes, ReducedRows* rows);

}  // namespace annosift
