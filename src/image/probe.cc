#include "image/probe.h"

#include <libexif/exif-data.h>
#include <webp/decode.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

// The fixed header fields are read by hand: libjpeg, libpng and libtiff
// would each read (and for JPEG and PNG decode) far more of the file than
// these few bytes to report a size, and none of them tells a cut-off file
// without reading all of it. libwebp reads its own headers (WebPGetFeatures
// needs only the head) and libexif the Exif segment.

namespace annosift {
namespace {

// A JPEG's tables and frame header take about 600 bytes when it carries
// no Exif segment; the fixed headers of the other formats fewer. What lies
// beyond is read segment by segment.
constexpr size_t kHeadBytes = 4 * 1024;
constexpr size_t kTailBytes = 4 * 1024;
// The pieces of a search for a JPEG's end-of-image marker.
constexpr size_t kSearchBytes = 64 * 1024;

uint32_t be16(std::string_view b, size_t at) {
  return uint32_t{uint8_t(b[at])} << 8 | uint8_t(b[at + 1]);
}
uint32_t be32(std::string_view b, size_t at) {
  return be16(b, at) << 16 | be16(b, at + 2);
}
uint32_t le16(std::string_view b, size_t at) {
  return uint32_t{uint8_t(b[at + 1])} << 8 | uint8_t(b[at]);
}
uint32_t le32(std::string_view b, size_t at) {
  return le16(b, at + 2) << 16 | le16(b, at);
}

// What a probe has read of the image: the head, kept, and a window read
// on demand elsewhere, at least a head's worth, so that a walk over small
// segments past the head reads the file in few calls.
class Reader {
 public:
  explicit Reader(ImageBytes& src) : src_(src), size_(src.size()) {}

  Status read_head() { return src_.read(0, kHeadBytes, &head_); }
  uint64_t size() const { return size_; }
  std::string_view head() const { return head_; }

  // Points *out at the bytes [offset, offset + n), fewer where the image
  // ends. Valid until the next call.
  Status view(uint64_t offset, size_t n, std::string_view* out) {
    uint64_t end = std::min<uint64_t>(size_, offset + n);
    if (offset >= end) {
      *out = {};
      return Status();
    }
    if (end <= head_.size()) {
      *out = std::string_view(head_).substr(offset, end - offset);
      return Status();
    }
    if (offset < window_offset_ || end > window_offset_ + window_.size()) {
      Status s = src_.read(offset, std::max(n, kHeadBytes), &window_);
      if (!s.ok()) return s;
      window_offset_ = offset;
    }
    *out =
        std::string_view(window_).substr(offset - window_offset_, end - offset);
    return Status();
  }

 private:
  ImageBytes& src_;
  uint64_t size_;
  std::string head_;
  std::string window_;
  uint64_t window_offset_ = 0;
};

// The Orientation of IFD0 in the payload of an APP1 Exif segment
// ("Exif\0\0" and a TIFF structure), or 0.
int exif_orientation(std::string_view payload) {
  ExifData* exif = exif_data_new();
  if (exif == nullptr) return 0;
  // Read what is stored; the default would also add the mandatory tags
  // that are missing, with default values.
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif,
                      reinterpret_cast<const unsigned char*>(payload.data()),
                      payload.size());
  int value = 0;
  ExifEntry* entry =
      exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT &&
      entry->size >= 2) {
    value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
  }
  exif_data_unref(exif);
  return value >= 1 && value <= 8 ? value : 0;
}

bool is_jpeg_frame_marker(uint8_t marker) {
  // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
         marker != 0xCC;
}

// Whether FF D9 occurs in [from, to), read in pieces that overlap by a byte.
Status find_end_of_image(Reader& r, uint64_t from, uint64_t to, bool* found) {
  *found = false;
  for (uint64_t at = from; at + 1 < to && !*found; at += kSearchBytes - 1) {
    std::string_view piece;
    Status s = r.view(at, std::min<uint64_t>(kSearchBytes, to - at), &piece);
    if (!s.ok()) return s;
    *found = piece.find("\xFF\xD9") != std::string_view::npos;
  }
  return Status();
}

// Walks the marker segments from SOI to the first SOS, by their lengths,
// taking the size from SOFn and the orientation from the first APP1 Exif
// segment; then looks for the end-of-image marker after the scan's start.
// Within entropy-coded data an FF byte is always followed by 00 or a
// restart marker, so an FF D9 there is the end-of-image marker.
Status probe_jpeg(Reader& r, const std::string& path, ImageInfo* info) {
  uint64_t pos = 2;
  bool have_frame = false;
  bool have_exif = false;
  uint64_t scan_start = 0;
  while (scan_start == 0) {
    std::string_view m;
    Status s = r.view(pos, 4, &m);
    if (!s.ok()) return s;
    if (m.size() >= 2 && m[0] == '\xFF' && m[1] == '\xFF') {
      // Fill bytes before a marker: on to the last of them.
      std::string_view fill;
      s = r.view(pos, kSearchBytes, &fill);
      if (!s.ok()) return s;
      pos += std::min(fill.find_first_not_of('\xFF'), fill.size()) - 1;
      continue;
    }
    if (m.size() < 2)
      return Status::BadContent(path, "truncated JPEG: ends in its headers");
    if (m[0] != '\xFF')
      return Status::BadContent(path,
                                "corrupt JPEG: no marker where one is due");
    uint8_t marker = m[1];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      pos += 2;
      continue;
    }
    if (marker == 0xD9)
      return Status::BadContent(path, "JPEG without image data");
    if (m.size() < 4)
      return Status::BadContent(path, "truncated JPEG: ends in its headers");
    uint32_t length = be16(m, 2);
    if (length < 2)
      return Status::BadContent(path, "corrupt JPEG: segment length below 2");
    if (is_jpeg_frame_marker(marker) && !have_frame) {
      std::string_view frame;
      s = r.view(pos + 4, 6, &frame);
      if (!s.ok()) return s;
      if (frame.size() < 6)
        return Status::BadContent(path, "truncated JPEG: ends in its headers");
      info->height = be16(frame, 1);
      info->width = be16(frame, 3);
      info->channels = static_cast<uint8_t>(frame[5]);
      have_frame = true;
    } else if (marker == 0xE1 && !have_exif && length > 8) {
      std::string_view payload;
      s = r.view(pos + 4, length - 2, &payload);
      if (!s.ok()) return s;
      if (payload.starts_with(std::string_view("Exif\0\0", 6))) {
        info->orientation = exif_orientation(payload);
        have_exif = true;
      }
    } else if (marker == 0xDA) {
      if (!have_frame)
        return Status::BadContent(path, "JPEG without a frame header");
      scan_start = pos + 2 + length;
    }
    pos += 2 + length;
  }
  uint64_t size = r.size();
  uint64_t tail_start =
      std::max(scan_start, size - std::min<uint64_t>(size, kTailBytes));
  bool found = false;
  Status s = find_end_of_image(r, tail_start, size, &found);
  // Not in the tail: the file is cut short or carries data after the
  // image; only reading on from the scan tells which.
  if (s.ok() && !found && scan_start < tail_start) {
    s = find_end_of_image(r, scan_start, tail_start + 1, &found);
  }
  if (!s.ok()) return s;
  if (!found)
    return Status::BadContent(path, "truncated JPEG: no end-of-image marker");
  return Status();
}

// Whether an IEND chunk ends the chain of chunks from the signature on,
// each skipped by its length, wholly within the file.
Status find_png_end(Reader& r, bool* found) {
  *found = false;
  for (uint64_t at = 8; at + 12 <= r.size();) {
    std::string_view chunk;
    Status s = r.view(at, 8, &chunk);
    if (!s.ok()) return s;
    if (chunk.substr(4) == "IEND") {
      *found = true;
      return Status();
    }
    at += 12 + uint64_t{be32(chunk, 0)};
  }
  return Status();
}

Status probe_png(Reader& r, const std::string& path, ImageInfo* info) {
  std::string_view head = r.head();
  if (head.size() < 24)
    return Status::BadContent(path, "truncated PNG: ends in its header");
  if (be32(head, 8) != 13 || head.substr(12, 4) != "IHDR") {
    return Status::BadContent(path, "corrupt PNG: does not start with IHDR");
  }
  info->width = be32(head, 16);
  info->height = be32(head, 20);
  // By colour type: grey, -, RGB, palette, grey and alpha, -, RGBA.
  constexpr int kChannels[] = {1, 0, 3, 3, 2, 0, 4};
  const uint8_t colour = head.size() > 25 ? uint8_t(head[25]) : 7;
  info->channels = colour < std::size(kChannels) ? kChannels[colour] : 0;
  uint64_t size = r.size();
  uint64_t tail_start =
      std::max<uint64_t>(8, size - std::min<uint64_t>(size, kTailBytes));
  std::string_view tail;
  Status s = r.view(tail_start, size - tail_start, &tail);
  if (!s.ok()) return s;
  // Length 0, type IEND and the CRC of that type.
  constexpr std::string_view kIend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
  bool found = tail.find(kIend) != std::string_view::npos;
  // Not in the tail: the file is cut short or carries data after the
  // image; only walking its chunks tells which.
  if (!found) {
    s = find_png_end(r, &found);
    if (!s.ok()) return s;
  }
  if (!found) return Status::BadContent(path, "truncated PNG: no IEND chunk");
  return Status();
}

Status probe_gif(Reader& r, const std::string& path, ImageInfo* info) {
  std::string_view head = r.head();
  if (head.size() < 10)
    return Status::BadContent(path, "truncated GIF: ends in its header");
  info->width = le16(head, 6);
  info->height = le16(head, 8);
  return Status();
}

bool is_bmp_info_size(uint32_t size) {
  // BITMAPCOREHEADER, BITMAPINFOHEADER, its two extensions with masks,
  // OS/2 2.x, BITMAPV4HEADER and BITMAPV5HEADER.
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 ||
         size == 108 || size == 124;
}

Status probe_bmp(Reader& r, const std::string& path, ImageInfo* info) {
  std::string_view head = r.head();
  uint32_t info_size = le32(head, 14);
  if (head.size() < 14 + std::min<uint32_t>(info_size, 20)) {
    return Status::BadContent(path, "truncated BMP: ends in its header");
  }
  int64_t width, height;
  uint32_t bits_per_pixel, compression;
  if (info_size == 12) {
    width = le16(head, 18);
    height = le16(head, 20);
    bits_per_pixel = le16(head, 24);
    compression = 0;
  } else {
    width = int32_t(le32(head, 18));
    height = int32_t(le32(head, 22));
    bits_per_pixel = le16(head, 28);
    compression = le32(head, 30);
  }
  if (width < 0) return Status::BadContent(path, "corrupt BMP: negative width");
  info->width = uint32_t(width);
  info->height = uint32_t(std::abs(height));  // negative: top row first
  // BI_RGB, BI_BITFIELDS, BI_ALPHABITFIELDS: rows of whole 32-bit words.
  if (compression == 0 || compression == 3 || compression == 6) {
    uint64_t size = r.size();
    uint64_t row = (uint64_t(width) * bits_per_pixel + 31) / 32 * 4;
    uint64_t offset = le32(head, 10);
    if (offset > size || (row != 0 && info->height > (size - offset) / row)) {
      return Status::BadContent(
          path, "truncated BMP: pixel data ends past the end of the file");
    }
  }
  return Status();
}

Status probe_webp(Reader& r, const std::string& path, ImageInfo* info) {
  std::string_view head = r.head();
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(
      reinterpret_cast<const uint8_t*>(head.data()), head.size(), &features);
  if (status == VP8_STATUS_NOT_ENOUGH_DATA && head.size() < r.size() &&
      head.substr(12, 4) == "VP8X") {
    // Chunks before the image (an ICC profile) longer than the head: the
    // canvas size stands in the VP8X chunk, less one, 24 bits each.
    features.width = int(1 + (le32(head, 24) & 0xFFFFFF));
    features.height = int(1 + (le32(head, 27) & 0xFFFFFF));
    status = VP8_STATUS_OK;
  }
  if (status == VP8_STATUS_NOT_ENOUGH_DATA) {
    return Status::BadContent(path, "truncated WebP: ends in its headers");
  }
  if (status != VP8_STATUS_OK)
    return Status::BadContent(path, "corrupt WebP header");
  info->width = uint32_t(features.width);
  info->height = uint32_t(features.height);
  if (uint64_t{le32(head, 4)} + 8 > r.size()) {
    return Status::BadContent(
        path, "truncated WebP: RIFF chunk ends past the end of the file");
  }
  return Status();
}

Status probe_tiff(Reader& r, const std::string& path, ImageInfo* info) {
  bool big_endian = r.head()[0] == 'M';
  auto u16 = [&](std::string_view b, size_t at) {
    return big_endian ? be16(b, at) : le16(b, at);
  };
  auto u32 = [&](std::string_view b, size_t at) {
    return big_endian ? be32(b, at) : le32(b, at);
  };
  std::string_view b;
  uint64_t ifd = u32(r.head(), 4);
  Status s = r.view(ifd, 2, &b);
  if (!s.ok()) return s;
  if (b.size() < 2) return Status::BadContent(path, "truncated TIFF: no IFD0");
  uint32_t entries = u16(b, 0);
  s = r.view(ifd + 2, 12 * entries, &b);
  if (!s.ok()) return s;
  if (b.size() < 12 * entries)
    return Status::BadContent(path, "truncated TIFF: IFD0 is cut short");
  for (uint32_t i = 0; i < entries; i++) {
    size_t e = 12 * i;
    uint32_t tag = u16(b, e);
    uint32_t type = u16(b, e + 2);
    // SHORT and LONG values of one component stand in the entry itself.
    uint32_t value = type == 3 ? u16(b, e + 8) : type == 4 ? u32(b, e + 8) : 0;
    if (tag == 256) info->width = value;
    if (tag == 257) info->height = value;
    if (tag == 274 && value >= 1 && value <= 8) info->orientation = int(value);
  }
  return Status();
}

bool is_jpeg(std::string_view head) { return head.starts_with("\xFF\xD8\xFF"); }
bool is_png(std::string_view head) {
  return head.starts_with("\x89PNG\r\n\x1A\n");
}
bool is_gif(std::string_view head) {
  return head.starts_with("GIF87a") || head.starts_with("GIF89a");
}
bool is_bmp(std::string_view head) {
  return head.starts_with("BM") && head.size() >= 18 &&
         is_bmp_info_size(le32(head, 14));
}
bool is_webp(std::string_view head) {
  return head.starts_with("RIFF") && head.size() >= 12 &&
         head.substr(8, 4) == "WEBP";
}
bool is_tiff(std::string_view head) {
  using namespace std::string_view_literals;
  return (head.starts_with("II*\0"sv) || head.starts_with("MM\0*"sv)) &&
         head.size() >= 8;
}

constexpr std::string_view kJpegExtensions[] = {".jpg", ".jpeg", ".jpe",
                                                ".jfif"};
constexpr std::string_view kPngExtensions[] = {".png"};
constexpr std::string_view kGifExtensions[] = {".gif"};
constexpr std::string_view kBmpExtensions[] = {".bmp", ".dib"};
constexpr std::string_view kWebpExtensions[] = {".webp"};
constexpr std::string_view kTiffExtensions[] = {".tif", ".tiff"};

// What the probe knows of each format: how its first bytes tell it, its
// names, the extensions its files have, and its header check.
struct FormatRow {
  ImageFormat format;
  std::string_view name;     // format_name()
  std::string_view display;  // as messages spell it
  std::span<const std::string_view> extensions;
  bool (*announces)(std::string_view head);
  Status (*probe)(Reader& r, const std::string& path, ImageInfo* info);
};

// In the order the first bytes are tried.
constexpr FormatRow kFormats[] = {
    {ImageFormat::kJpeg, "jpeg", "JPEG", kJpegExtensions, is_jpeg, probe_jpeg},
    {ImageFormat::kPng, "png", "PNG", kPngExtensions, is_png, probe_png},
    {ImageFormat::kGif, "gif", "GIF", kGifExtensions, is_gif, probe_gif},
    {ImageFormat::kBmp, "bmp", "BMP", kBmpExtensions, is_bmp, probe_bmp},
    {ImageFormat::kWebp, "webp", "WebP", kWebpExtensions, is_webp, probe_webp},
    {ImageFormat::kTiff, "tiff", "TIFF", kTiffExtensions, is_tiff, probe_tiff},
};

const FormatRow& row_of(ImageFormat format) {
  return *std::find_if(
      std::begin(kFormats), std::end(kFormats),
      [&](const FormatRow& row) { return row.format == format; });
}

// The row of the format the first bytes announce, or nullptr.
const FormatRow* sniff_format(std::string_view head) {
  auto row =
      std::find_if(std::begin(kFormats), std::end(kFormats),
                   [&](const FormatRow& row) { return row.announces(head); });
  return row == std::end(kFormats) ? nullptr : row;
}

}  // namespace

std::string_view format_name(ImageFormat format) { return row_of(format).name; }

std::span<const std::string_view> format_extensions(ImageFormat format) {
  return row_of(format).extensions;
}

bool has_format_extension(ImageFormat format, std::string_view extension) {
  auto same = [&](std::string_view known) {
    return std::equal(
        known.begin(), known.end(), extension.begin(), extension.end(),
        [](char k, char e) { return k == std::tolower(uint8_t(e)); });
  };
  std::span<const std::string_view> known = format_extensions(format);
  return std::any_of(known.begin(), known.end(), same);
}

PixelSize oriented_size(const ImageInfo& info) {
  if (info.orientation >= 5) return {info.height, info.width};
  return {info.width, info.height};
}

Status MemoryImageBytes::read(uint64_t offset, size_t n, std::string* out) {
  out->assign(bytes_.substr(std::min<uint64_t>(offset, bytes_.size()), n));
  return Status();
}

Status probe_image(ImageBytes& src, const std::string& path_for_errors,
                   ImageInfo* info) {
  if (src.size() == 0) return Status::BadContent(path_for_errors, "empty file");
  Reader r(src);
  Status s = r.read_head();
  if (!s.ok()) return s;
  const FormatRow* row = sniff_format(r.head());
  if (row == nullptr) {
    return Status::BadContent(path_for_errors,
                              "not an image of a known format");
  }
  ImageInfo found;
  found.format = row->format;
  s = row->probe(r, path_for_errors, &found);
  if (!s.ok()) return s;
  if (found.width == 0 || found.height == 0) {
    return Status::BadContent(path_for_errors, std::string(row->display) +
                                                   " of zero width or height");
  }
  *info = found;
  return Status();
}

}  // namespace annosift
