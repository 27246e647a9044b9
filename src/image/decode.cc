#include "image/decode.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace annosift {
namespace {

// The decoders report a failure by a longjmp out of their callbacks, so the
// functions that call them hold nothing with a destructor, which the jump
// would skip; they leave the decoder's message in a buffer of this size.
constexpr size_t kMessageSize = JMSG_LENGTH_MAX;

// "Corrupt JPEG data: bad Huffman code" and "Premature end of JPEG file"
// both become "corrupt JPEG data: " and the message in lower case.
std::string corrupt_cause(std::string_view format, std::string_view message) {
  std::string prefix = "Corrupt " + std::string(format) + " data: ";
  if (message.starts_with(prefix)) message.remove_prefix(prefix.size());
  std::string cause =
      "corrupt " + std::string(format) + " data: " + std::string(message);
  size_t first = cause.size() - message.size();
  // Lower the first letter of a word, not of an acronym ("JPEG").
  if (message.size() >= 2 && std::isupper(uint8_t(message[0])) &&
      std::islower(uint8_t(message[1]))) {
    cause[first] = char(std::tolower(uint8_t(cause[first])));
  }
  return cause;
}

// The decode budget. An image is decoded only if it declares at most this
// many pixels, and a TIFF, whose samples may be of any number and width,
// at most kMaxDecodedBytes of them: the work of a decode, and the memory
// of the decoders that keep the whole image, follow from these. Past them
// the image is refused before its pixels are decoded.
constexpr uint64_t kMaxDecodePixels = uint64_t{1} << 27;
constexpr uint64_t kMaxDecodedBytes = uint64_t{1} << 30;

Status too_many_pixels(const std::string& path, const ImageInfo& info) {
  return Status::BadContent(
      path, "too large to decode: " + std::to_string(info.width) + " x " +
                std::to_string(info.height) + " pixels, over " +
                std::to_string(kMaxDecodePixels));
}

Status too_many_bytes(const std::string& path, uint64_t bytes) {
  return Status::BadContent(
      path, "too large to decode: " + std::to_string(bytes) +
                " bytes of samples, over " + std::to_string(kMaxDecodedBytes));
}

// A decoder that could not allocate what the budget allows: the process
// ran out of memory, which is no fault of the image.
Status out_of_memory(const std::string& path) {
  return Status::IoError(path, ENOMEM);
}

// Whether a decoder's message tells of memory it could not have.
bool tells_of_memory(std::string_view message) {
  std::string lower(message);
  for (char& c : lower) c = char(std::tolower(uint8_t(c)));
  return lower.find("memory") != std::string::npos;
}

// What libjpeg may allocate for the coefficients of a whole image, which
// only a progressive JPEG needs: a 350-megapixel one. A forged frame size
// would otherwise have gigabytes allocated.
constexpr long kJpegMemoryLimit = 1L << 30;

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[kMessageSize];
};

[[noreturn]] void jpeg_fail(j_common_ptr jpeg) {
  auto* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
  errors->manager.format_message(jpeg, errors->message);
  std::longjmp(errors->jump, 1);
}

void jpeg_message(j_common_ptr jpeg, int level) {
  if (level < 0)
    jpeg_fail(jpeg);  // a warning: damage the decoder would paint over
}

// libjpeg-turbo decodes the blocks of a scan by a fast path whenever its
// source holds 512 bytes or more per block of the next MCU, and that path
// reads an invalid Huffman code as a zero without a warning. Handed the
// image in pieces of fewer bytes, it decodes every block by the path that
// checks each code, as it must for a file read through a small buffer.
constexpr size_t kJpegPieceBytes = 511;

// The image's bytes, handed to libjpeg kJpegPieceBytes at a time.
struct JpegPieces {
  jpeg_source_mgr manager;
  const JOCTET* data;
  size_t size;
  size_t at;  // the end of what libjpeg has been handed
};

void jpeg_start_pieces(j_decompress_ptr) {}

boolean jpeg_next_piece(j_decompress_ptr jpeg) {
  auto* pieces = reinterpret_cast<JpegPieces*>(jpeg->src);
  if (pieces->at >= pieces->size) {
    // As libjpeg's own sources do: warn, then end the image.
    static const JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};
    WARNMS(jpeg, JWRN_JPEG_EOF);
    pieces->manager.next_input_byte = kEndOfImage;
    pieces->manager.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  size_t n = std::min(kJpegPieceBytes, pieces->size - pieces->at);
  pieces->manager.next_input_byte = pieces->data + pieces->at;
  pieces->manager.bytes_in_buffer = n;
  pieces->at += n;
  return TRUE;
}

void jpeg_skip_bytes(j_decompress_ptr jpeg, long n) {
  auto* pieces = reinterpret_cast<JpegPieces*>(jpeg->src);
  if (n <= 0) return;
  jpeg_source_mgr& manager = pieces->manager;
  if (size_t(n) <= manager.bytes_in_buffer) {
    manager.next_input_byte += n;
    manager.bytes_in_buffer -= size_t(n);
    return;
  }
  // Past the piece: the next one starts where the skip ends.
  size_t beyond = size_t(n) - manager.bytes_in_buffer;
  pieces->at =
      beyond < pieces->size - pieces->at ? pieces->at + beyond : pieces->size;
  manager.bytes_in_buffer = 0;
  jpeg_next_piece(jpeg);
}

void jpeg_end_pieces(j_decompress_ptr) {}

void jpeg_pieces_src(j_decompress_ptr jpeg, JpegPieces* pieces,
                     std::string_view bytes) {
  pieces->manager.init_source = jpeg_start_pieces;
  pieces->manager.fill_input_buffer = jpeg_next_piece;
  pieces->manager.skip_input_data = jpeg_skip_bytes;
  pieces->manager.resync_to_restart = jpeg_resync_to_restart;
  pieces->manager.term_source = jpeg_end_pieces;
  pieces->manager.next_input_byte = nullptr;
  pieces->manager.bytes_in_buffer = 0;
  pieces->data = reinterpret_cast<const JOCTET*>(bytes.data());
  pieces->size = bytes.size();
  pieces->at = 0;
  jpeg->src = &pieces->manager;
}

void jpeg_ignore_message(j_common_ptr, int) {}

// libjpeg's CMYK is that of Adobe's JPEGs, inverted (255 is no ink): so a
// channel's level is its value times K's.
void cmyk_to_rgb(const JSAMPLE* cmyk, JDIMENSION width, JSAMPLE* rgb) {
  for (JDIMENSION x = 0; x < width; x++) {
    unsigned k = cmyk[4 * x + 3];
    for (int c = 0; c < 3; c++)
      rgb[3 * x + c] = static_cast<JSAMPLE>(cmyk[4 * x + c] * k / 255);
  }
}

// Sets the scale and the colour of a decode whose rows go to a caller (see
// reduced_jpeg_rows()): true where the JPEG's colour has a grey, or is
// CMYK or YCCK (*cmyk, its rows then made RGB).
bool reduce_for_rows(jpeg_decompress_struct* jpeg, uint32_t least_side,
                     bool* cmyk) {
  jpeg->scale_num = 1;
  jpeg->scale_denom = 8;
  while (jpeg->scale_denom > 1 &&
         std::min(jpeg->image_width, jpeg->image_height) / jpeg->scale_denom <
             least_side)
    jpeg->scale_denom /= 2;
  const J_COLOR_SPACE space = jpeg->jpeg_color_space;
  *cmyk = space == JCS_CMYK || space == JCS_YCCK;
  if (*cmyk) return true;
  // The spaces libjpeg makes grey: a colour JPEG then has only its luma's
  // blocks transformed, though every block's codes are still decoded.
  if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB)
    return false;
  jpeg->out_color_space = JCS_GRAYSCALE;
  return true;
}

// How a reduced decode treats the JPEG: as the decode check, fed in pieces
// and failing on any warning, through to EOI; or for its picture alone, fed
// whole (libjpeg's fast path), warnings ignored, the markers after the
// last row unread.
enum class JpegPass { kCheck, kPicture };

// Decodes every scan reduced, at an eighth of the size or as `rows` asks.
// libjpeg still decodes every Huffman code of every block, so it meets the
// same faults as at full size; but at an eighth it keeps only the DC
// coefficients, makes one pixel of each block, and needs no buffer of the
// whole image unless the JPEG is progressive. With `rows`, where
// reduce_for_rows() allows, the rows go to it; otherwise, at kCheck, the
// check goes on without them, and at kPicture the decode fails (leaving
// *message and *code as they were). On a failure of libjpeg's, leaves its
// message and its code.
bool decode_reduced_jpeg(std::string_view bytes, JpegPass pass,
                         ReducedRows* rows, char* message, int* code) {
  jpeg_decompress_struct jpeg;
  JpegErrors errors;
  JpegPieces pieces;
  jpeg.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_fail;
  errors.manager.emit_message =
      pass == JpegPass::kCheck ? jpeg_message : jpeg_ignore_message;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&jpeg);
    std::memcpy(message, errors.message, kMessageSize);
    *code = errors.manager.msg_code;
    return false;
  }
  jpeg_create_decompress(&jpeg);
  jpeg.mem->max_memory_to_use = kJpegMemoryLimit;
  if (pass == JpegPass::kCheck) {
    jpeg_pieces_src(&jpeg, &pieces, bytes);
  } else {
    jpeg_mem_src(&jpeg, reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  }
  jpeg_read_header(&jpeg, TRUE);
  bool cmyk = false;
  const bool feeds =
      rows != nullptr && reduce_for_rows(&jpeg, rows->least_side(), &cmyk);
  if (!feeds) {
    if (pass == JpegPass::kPicture) {
      jpeg_destroy_decompress(&jpeg);
      return false;
    }
    jpeg.scale_num = 1;
    jpeg.scale_denom = 8;
  }
  jpeg.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&jpeg);
  auto* pool = reinterpret_cast<j_common_ptr>(&jpeg);
  JSAMPARRAY row = jpeg.mem->alloc_sarray(
      pool, JPOOL_IMAGE, jpeg.output_width * jpeg.output_components, 1);
  JSAMPARRAY rgb =
      cmyk ? jpeg.mem->alloc_sarray(pool, JPOOL_IMAGE, jpeg.output_width * 3, 1)
           : nullptr;
  if (feeds) rows->begin(jpeg.output_width, jpeg.output_height);
  while (jpeg.output_scanline < jpeg.output_height) {
    jpeg_read_scanlines(&jpeg, row, 1);
    if (!feeds) continue;
    if (cmyk) {
      cmyk_to_rgb(row[0], jpeg.output_width, rgb[0]);
      rows->add_row(rgb[0], 3);
    } else {
      rows->add_row(row[0], 1);
    }
  }
  if (pass == JpegPass::kCheck) jpeg_finish_decompress(&jpeg);
  jpeg_destroy_decompress(&jpeg);
  return true;
}

// The decode of a JPEG (or of a TIFF's JPEG-coded strip), as a Status.
Status decode_jpeg(std::string_view bytes, const std::string& path,
                   ReducedRows* rows = nullptr) {
  char message[kMessageSize];
  int code = 0;
  if (decode_reduced_jpeg(bytes, JpegPass::kCheck, rows, message, &code))
    return Status();
  // libjpeg keeps its arrays on disk when they pass the limit, but is
  // built without.
  if (code == JERR_NO_BACKING_STORE) {
    return Status::BadContent(
        path,
        "JPEG too large to decode: needs over 1 GiB for its coefficients");
  }
  if (code == JERR_OUT_OF_MEMORY) return out_of_memory(path);
  return Status::BadContent(path, corrupt_cause("JPEG", message));
}

struct PngInput {
  std::string_view bytes;
  size_t at = 0;
  std::vector<png_byte> row;
  char message[kMessageSize] = {};
};

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
  std::snprintf(input->message, kMessageSize, "%s", message);
  png_longjmp(png, 1);
}

void png_read_input(png_structp png, png_bytep out, size_t n) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (input->bytes.size() - input->at < n)
    png_fail(png, "unexpected end of file");
  std::memcpy(out, input->bytes.data() + input->at, n);
  input->at += n;
}

// Reads every row of every pass and the chunks after them up to IEND, with
// every CRC checked; the ancillary chunks that speak of the image (text,
// colour profile, resolution, ...) are skipped unread, so that what they
// say cannot fail an image whose pixels are whole.
bool read_png_rows(PngInput* input) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, input, png_fail, png_fail);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(input->message, kMessageSize, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, input, png_read_input);
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(png, 0);
  // All the ancillary chunks libpng knows but tRNS.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  input->row.resize(png_get_rowbytes(png, info));
  for (int pass = 0; pass < passes; pass++) {
    for (png_uint_32 y = 0; y < height; y++)
      png_read_row(png, input->row.data(), nullptr);
  }
  png_read_end(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::string_view webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_BITSTREAM_ERROR:
      return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "data ends early";
    default:
      return "decoder failure";
  }
}

Status decode_webp(std::string_view bytes, const std::string& path) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config))
    return Status::BadContent(path, "libwebp version mismatch");
  VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &config.input);
  // WebPDecode reads still images only.
  if (status == VP8_STATUS_OK && config.input.has_animation) return Status();
  // Every bit is decoded, but the rows come out at an eighth of the size,
  // unfiltered: a lossy image needs no buffer of the whole picture.
  config.options.use_scaling = 1;
  config.options.scaled_width = (config.input.width + 7) / 8;
  config.options.scaled_height = (config.input.height + 7) / 8;
  config.options.bypass_filtering = 1;
  config.options.no_fancy_upsampling = 1;
  if (status == VP8_STATUS_OK) status = WebPDecode(data, bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status == VP8_STATUS_OUT_OF_MEMORY) return out_of_memory(path);
  if (status != VP8_STATUS_OK) {
    return Status::BadContent(path,
                              corrupt_cause("WebP", webp_status_text(status)));
  }
  return Status();
}

// No strip or tile of a real image comes near this; a forged size would
// have it allocated.
constexpr tmsize_t kTiffPieceLimit = tmsize_t{256} << 20;

struct TiffInput {
  std::string_view bytes;
  uint64_t at = 0;
  std::string message;  // the first failure libtiff reported
};

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t n) {
  auto* input = static_cast<TiffInput*>(handle);
  uint64_t got =
      std::min<uint64_t>(uint64_t(n), input->bytes.size() - input->at);
  std::memcpy(out, input->bytes.data() + input->at, got);
  input->at += got;
  return tmsize_t(got);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* input = static_cast<TiffInput*>(handle);
  uint64_t base = whence == SEEK_CUR   ? input->at
                  : whence == SEEK_END ? input->bytes.size()
                                       : 0;
  input->at = std::min<uint64_t>(base + offset, input->bytes.size());
  return input->at;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) {
  return static_cast<TiffInput*>(handle)->bytes.size();
}
// The bytes are in memory already: libtiff reads them in place.
int tiff_map(thandle_t handle, void** base, toff_t* size) {
  auto* input = static_cast<TiffInput*>(handle);
  *base = const_cast<char*>(input->bytes.data());
  *size = input->bytes.size();
  return 1;
}
void tiff_unmap(thandle_t, void*, toff_t) {}

// Tags that describe the image but play no part in reading its samples:
// libtiff reports a value of theirs it does not take (an Orientation of 0
// or 9), then reads on without it, the pixels untouched.
bool describes_only(std::string_view message) {
  static constexpr std::string_view kTags[] = {
      "\"Orientation\"",  "\"ResolutionUnit\"", "\"XResolution\"",
      "\"YResolution\"",  "\"DateTime\"",       "\"Software\"",
      "\"Artist\"",       "\"HostComputer\"",   "\"ImageDescription\"",
      "\"Make\"",         "\"Model\"",          "\"Copyright\"",
      "\"DocumentName\"", "\"PageName\"",       "\"PageNumber\""};
  return std::any_of(std::begin(kTags), std::end(kTags),
                     [&](std::string_view tag) {
                       return message.find(tag) != std::string_view::npos;
                     });
}

int tiff_failure(TIFF*, void* user_data, const char*, const char* format,
                 va_list args) {
  auto* input = static_cast<TiffInput*>(user_data);
  char message[kMessageSize];
  std::vsnprintf(message, sizeof message, format, args);
  if (input->message.empty() && !describes_only(message))
    input->message = message;
  return 1;  // handled: libtiff reports it nowhere else
}

int tiff_warning(TIFF* tiff, void* user_data, const char* module,
                 const char* format, va_list args) {
  // Tags libtiff does not know are no damage: scanners and cameras write
  // their own.
  if (std::strstr(format, "Unknown field with tag") != nullptr) return 1;
  return tiff_failure(tiff, user_data, module, format, args);
}

// The JPEG stream of strip or tile `k` of a JPEG-coded TIFF: the tables
// the image shares (JPEGTables, without its end-of-image marker), then the
// piece's own bytes (without its start-of-image marker); or an empty
// string if the piece lies past the end of the file.
std::string tiff_jpeg_piece(TIFF* tiff, std::string_view bytes, uint32_t k) {
  uint64_t offset = TIFFGetStrileOffset(tiff, k);
  uint64_t count = TIFFGetStrileByteCount(tiff, k);
  if (offset > bytes.size() || count > bytes.size() - offset || count < 2)
    return "";
  std::string_view piece = bytes.substr(offset, count);
  uint32_t tables_size = 0;
  const char* tables = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_JPEGTABLES, &tables_size, &tables) &&
      tables_size >= 4) {
    return std::string(tables, tables_size - 2) + std::string(piece.substr(2));
  }
  return std::string(piece);
}

// The decode of every strip or tile of the first image, into *message.
// JPEG-coded pieces go to the JPEG decode, whose check of every code
// libtiff's own JPEG reading, handed a whole piece at once, would skip.
Status decode_tiff_pieces(TIFF* tiff, TiffInput* input,
                          const std::string& path) {
  const bool tiled = TIFFIsTiled(tiff);
  const uint32_t pieces =
      tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  const uint64_t size = tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
  if (size > uint64_t(kTiffPieceLimit)) {
    return Status::BadContent(path,
                              "too large to decode: a strip or tile of over "
                              "256 MiB");
  }
  if (pieces != 0 && size > kMaxDecodedBytes / pieces)
    return too_many_bytes(path, size * pieces);
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  std::vector<char> buffer;
  for (uint32_t k = 0; k < pieces && input->message.empty(); k++) {
    if (compression == COMPRESSION_JPEG) {
      std::string jpeg = tiff_jpeg_piece(tiff, input->bytes, k);
      if (jpeg.empty()) {
        input->message = "a strip or tile lies past the end of the file";
        break;
      }
      Status s = decode_jpeg(jpeg, path);
      if (s.ok()) continue;
      if (s.code() == Status::Code::kBadContent &&
          s.cause().starts_with("corrupt")) {
        return s.with_cause("corrupt TIFF data: " + s.cause());
      }
      return s;
    }
    buffer.resize(size_t(size));
    tmsize_t got =
        tiled ? TIFFReadEncodedTile(tiff, k, buffer.data(), tmsize_t(size))
              : TIFFReadEncodedStrip(tiff, k, buffer.data(), tmsize_t(size));
    if (got < 0 && input->message.empty())
      input->message = "cannot decode a strip or tile";
  }
  return Status();
}

// Decodes every strip or tile of the first image.
Status decode_tiff(std::string_view bytes, const std::string& path) {
  TiffInput input;
  input.bytes = bytes;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return out_of_memory(path);
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_failure, &input);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning, &input);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kTiffPieceLimit);
  TIFF* tiff = TIFFClientOpenExt(path.c_str(), "r", &input, tiff_read,
                                 tiff_write, tiff_seek, tiff_close, tiff_size,
                                 tiff_map, tiff_unmap, options);
  TIFFOpenOptionsFree(options);
  Status s;
  if (tiff != nullptr && input.message.empty())
    s = decode_tiff_pieces(tiff, &input, path);
  if (tiff != nullptr) TIFFClose(tiff);
  if (!s.ok()) return s;
  if (tiff == nullptr && input.message.empty())
    input.message = "cannot be read";
  if (input.message.empty()) return Status();
  if (input.message.find("byte limit defined in open options") !=
      std::string::npos) {
    return Status::BadContent(path, "too large to decode: " + input.message);
  }
  if (tells_of_memory(input.message)) return out_of_memory(path);
  return Status::BadContent(path, corrupt_cause("TIFF", input.message));
}

// Walks the blocks after the header and colour table: extensions and
// image descriptors, each with the data sub-blocks that follow, up to the
// trailer.
Status walk_gif(std::string_view b, const std::string& path) {
  auto color_table = [](uint8_t packed) {
    return packed & 0x80 ? 3 << ((packed & 7) + 1) : 0;
  };
  size_t at = 13 + color_table(b.size() > 10 ? b[10] : 0);
  int images = 0;
  while (at < b.size()) {
    uint8_t block = b[at];
    if (block == 0x3B) {
      if (images == 0) return Status::BadContent(path, "GIF without an image");
      return Status();
    }
    if (block == 0x21) {  // introducer and label
      at += 2;
    } else if (block == 0x2C) {  // descriptor, colour table, LZW code size
      if (b.size() - at < 11) break;
      at += 10 + color_table(b[at + 9]) + 1;
      images++;
    } else {
      return Status::BadContent(path, "corrupt GIF data: unknown block");
    }
    while (at < b.size() && b[at] != 0) at += 1 + uint8_t(b[at]);
    at++;  // the terminating empty sub-block
  }
  return Status::BadContent(path, "truncated GIF: no trailer");
}

}  // namespace

Status decode_image(std::string_view bytes, const std::string& path_for_errors,
                    ImageInfo* info, ReducedRows* rows) {
  MemoryImageBytes src(bytes);
  ImageInfo found;
  Status s = probe_image(src, path_for_errors, &found);
  if (!s.ok()) return s;
  const bool decoded =
      found.format != ImageFormat::kGif && found.format != ImageFormat::kBmp;
  if (decoded && uint64_t{found.width} * found.height > kMaxDecodePixels)
    return too_many_pixels(path_for_errors, found);
  switch (found.format) {
    case ImageFormat::kJpeg:
      s = decode_jpeg(bytes, path_for_errors, rows);
      break;
    case ImageFormat::kPng: {
      PngInput input;
      input.bytes = bytes;
      if (read_png_rows(&input)) break;
      if (tells_of_memory(input.message)) return out_of_memory(path_for_errors);
      return Status::BadContent(path_for_errors,
                                corrupt_cause("PNG", input.message));
    }
    case ImageFormat::kWebp:
      s = decode_webp(bytes, path_for_errors);
      break;
    case ImageFormat::kGif:
      s = walk_gif(bytes, path_for_errors);
      break;
    case ImageFormat::kTiff:
      s = decode_tiff(bytes, path_for_errors);
      break;
    case ImageFormat::kBmp:
      break;
  }
  if (!s.ok()) return s;
  *info = found;
  return Status();
}

bool reduced_jpeg_rows(std::string_view bytes, ReducedRows* rows) {
  char message[kMessageSize];
  int code = 0;
  return decode_reduced_jpeg(bytes, JpegPass::kPicture, rows, message, &code);
}

}  // namespace annosift
