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
// Safe to call from several threads at once.
Status decode_image(std::string_view bytes, const std::string& path_for_errors,
                    ImageInfo* info);

}  // namespace annosift
