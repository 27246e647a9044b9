#pragma once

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
//   - JPEG (libjpeg): every fault of the markers and of the entropy-coded
//     data, such as a bad Huffman code, a missing restart marker or data
//     that ends before the last block. The coefficients are read but not
//     turned into pixels: the inverse DCT and the colour conversion cannot
//     fail, and skipping them halves the time.
//   - PNG (libpng): every chunk's CRC, the zlib stream of IDAT and the
//     filtering of every row, and the chunks up to IEND. The check of
//     whether an sRGB-like ICC profile is the known one is left off: its
//     warnings speak of the profile, not of damage.
//   - WebP (libwebp): the whole still image decoded. An animation is
//     checked by its header only.
//   - GIF: the block structure walked to the trailer, which finds a cut;
//     the LZW codes of the frames are not decoded, so damage inside them
//     goes unseen.
//   - BMP and TIFF: only what the header check finds.
//
// On success fills *info as probe_image does. On failure leaves it
// unchanged and returns Status::BadContent(path_for_errors, cause), e.g.
// "corrupt JPEG data: bad Huffman code".
//
// Safe to call from several threads at once.
Status decode_image(std::string_view bytes, const std::string& path_for_errors,
                    ImageInfo* info);

}  // namespace annosift
