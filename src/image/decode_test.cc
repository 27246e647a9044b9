#include "image/decode.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "testing/scratch_dir.h"

namespace annosift {
namespace {

std::string fixture(const std::string& name) {
  return read_file(std::string(ANNOSIFT_IMAGE_TESTDATA) + "/" + name);
}

TEST(DecodeImage, PassesWholeImagesOfEachFormat) {
  const char* names[] = {"plain.jpg",
                         "progressive.jpg",
                         "orientation6.jpg",
                         "plain.png",
                         "plain.gif",
                         "plain.bmp",
                         "top_down.bmp",
                         "lossy.webp",
                         "lossless.webp",
                         "extended.webp",
                         "plain.tif",
                         "deflate.tif",
                         "big_endian_orientation6.tif"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string bytes = fixture(name);
    ImageInfo probed, decoded;
    MemoryImageBytes src(bytes);
    ASSERT_TRUE(probe_image(src, name, &probed).ok());
    Status s = decode_image(bytes, name, &decoded);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(decoded.format, probed.format);
    EXPECT_EQ(decoded.width, probed.width);
    EXPECT_EQ(decoded.height, probed.height);
    EXPECT_EQ(decoded.orientation, probed.orientation);
  }
  // Bytes after the end marker are no damage: the decoder stops at EOI and does not read the 64
  // NULs.
  ImageInfo info;
  EXPECT_TRUE(
      decode_image(fixture("plain.jpg") + std::string(64, '\0'), "x.jpg", &info)
          .ok())
      << "padding after EOI";
}

// The WebP cut to its first `n` bytes, its RIFF and image chunk sizes
// made to match, so that only the image data is short.
std::string cut_webp(std::string webp, size_t n) {
  // The sizes are little-endian and leave out what precedes the data they count: 8 bytes for RIFF,
  // 20 for the first chunk (12 of RIFF header, 8 of chunk header). A cut to 150 bytes stores 142
  // and 130. The image chunk must therefore come first in the file.
  webp.resize(n);
  auto put_size = [&](size_t at, size_t size) {
    for (int k = 0; k < 4; k++) webp[at + k] = char(size >> (8 * k));
  };
  put_size(4, n - 8);
  put_size(16, n - 20);
  return webp;
}

// The bytes with `n` of them from `at` on changed.
std::string damaged(std::string bytes, size_t at, size_t n) {
  // XOR with a nonzero mask changes each byte whatever its value; the range must lie within the
  // bytes.
  for (size_t k = at; k < at + n; k++) bytes[k] ^= 0x55;
  return bytes;
}

struct BadCase {
  const char* name;
  std::string bytes;
  const char* cause;
  // False only where probe_image() already rejects the bytes, which decode_image() must then
  // report with the same cause.
  bool header_check_passes = true;
};

TEST(DecodeImage, FailsOnDamageOnlyADecodeFinds) {
  std::string jpeg = fixture("plain.jpg");
  std::string png = fixture("plain.png");
  std::string bad_data = png;
  bad_data[45] ^= 0x01;  // inside the zlib stream of IDAT
  std::string bad_crc = png;
  bad_crc[png.size() - 13] ^= 0x01;  // the CRC of IDAT, just before IEND
  std::string gif = fixture("plain.gif");
  std::string tiff = fixture("plain.tif");
  const BadCase cases[] = {
      {"jpeg with a bad Huffman code in its scan", fixture("corrupt_scan.jpg"),
       "corrupt JPEG data: bad Huffman code"},
      {"jpeg cut mid-scan, an EOI marker put after the cut",
       jpeg.substr(0, (jpeg.rfind("\xFF\xDA") + jpeg.size()) / 2) + "\xFF\xD9",
       "corrupt JPEG data: premature end of data segment"},
      {"png with a flipped bit in its pixel data", bad_data,
       "corrupt PNG data: IDAT: incorrect data check"},
      {"png with a flipped bit in a CRC", bad_crc,
       "corrupt PNG data: IDAT: CRC error"},
      {"gif cut in its image data", gif.substr(0, gif.size() - 100),
       "truncated GIF: no trailer"},
      {"gif with an unknown block", gif.substr(0, gif.size() - 1) + "\x99;",
       "corrupt GIF data: unknown block"},
      {"lossless webp with damage in its image data",
       damaged(fixture("lossless.webp"), 44, 1),
       "corrupt WebP data: bitstream error"},
      {"lossy webp cut in its image data", cut_webp(fixture("lossy.webp"), 150),
       "corrupt WebP data: data ends early"},
      // IFD0 before the strips, so the header check passes.
      {"tiff cut in its strips", tiff.substr(0, tiff.size() - 300),
       "corrupt TIFF data: bogus \"StripByteCounts\" field, ignoring and "
       "calculating from "
       "imagelength"},
      // IFD0 after the strips, at 912.
      {"deflated tiff with damage in its strip",
       damaged(fixture("deflate.tif"), 20, 40),
       "corrupt TIFF data: decoding error at scanline 0"},
      {"what the header check finds", png.substr(0, png.size() - 12),
       "truncated PNG: no IEND chunk", false},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInfo info;
    MemoryImageBytes src(c.bytes);
    EXPECT_EQ(probe_image(src, "dir/x.jpg", &info).ok(), c.header_check_passes);
    info.width = 7;
    Status s = decode_image(c.bytes, "dir/x.jpg", &info);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.path(), "dir/x.jpg");
    EXPECT_EQ(s.cause(), c.cause);
    EXPECT_EQ(info.width, 7u) << "info changed on failure";
  }
}

// How a test JPEG is coded.
struct JpegLayout {
  const char* name;
  int components = 3;      // 1 grey, 3 colour (2 and 4: see below)
  bool subsampled = true;  // 4:2:0 chroma, else 4:4:4
  int restart_rows = 0;    // a restart marker every this many MCU rows
  bool progressive = false;
  int width = 320, height = 240;
};

// The colour space a test JPEG of that many components is coded in: 2
// gives one with no colour space libjpeg knows, 4 CMYK.
J_COLOR_SPACE space_of(int components) {
  switch (components) {
    case 1:
      return JCS_GRAYSCALE;
    case 3:
      return JCS_RGB;
    case 4:
      return JCS_CMYK;
    default:
      return JCS_UNKNOWN;
  }
}

// A photo-like picture (gradients under noise, so that the scan is long
// and uses long codes), coded as `layout` says at quality 90.
std::string photo_jpeg(const JpegLayout& layout) {
  const int kWidth = layout.width, kHeight = layout.height;
  std::vector<JSAMPLE> pixels(size_t(kWidth) * kHeight * layout.components);
  uint32_t noise = 12345;
  for (size_t k = 0; k < pixels.size(); k++) {
    noise = noise * 1103515245 + 12345;
    const size_t x = k / layout.components % kWidth;
    const size_t y = k / layout.components / kWidth;
    pixels[k] = JSAMPLE(
        (x + 2 * y + 60 * (k % layout.components) + (noise >> 16) % 48) % 256);
  }
  jpeg_compress_struct jpeg;
  jpeg_error_mgr errors;
  jpeg.err = jpeg_std_error(&errors);
  jpeg_create_compress(&jpeg);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&jpeg, &out, &size);
  jpeg.image_width = kWidth;
  jpeg.image_height = kHeight;
  jpeg.input_components = layout.components;
  jpeg.in_color_space = space_of(layout.components);
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, 90, TRUE);
  if (!layout.subsampled)
    jpeg.comp_info[0].h_samp_factor = jpeg.comp_info[0].v_samp_factor = 1;
  jpeg.restart_in_rows = layout.restart_rows;
  if (layout.progressive) jpeg_simple_progression(&jpeg);
  jpeg_start_compress(&jpeg, TRUE);
  while (jpeg.next_scanline < jpeg.image_height) {
    JSAMPROW row =
        &pixels[size_t(jpeg.next_scanline) * kWidth * layout.components];
    jpeg_write_scanlines(&jpeg, &row, 1);
  }
  jpeg_finish_compress(&jpeg);
  jpeg_destroy_compress(&jpeg);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

// The entropy-coded data of each scan, as [start, end) pairs.
std::vector<std::pair<size_t, size_t>> scan_data(const std::string& jpeg) {
  std::vector<std::pair<size_t, size_t>> scans;
  for (size_t sos = jpeg.find("\xFF\xDA"); sos != std::string::npos;
       sos = jpeg.find("\xFF\xDA", sos + 2)) {
    size_t start =
        sos + 2 + (uint8_t(jpeg[sos + 2]) << 8 | uint8_t(jpeg[sos + 3]));
    size_t end = start;
    // On to a marker other than a stuffed zero or a restart marker.
    while (end + 1 < jpeg.size() &&
           !(jpeg[end] == '\xFF' && jpeg[end + 1] != 0 &&
             (uint8_t(jpeg[end + 1]) & 0xF8) != 0xD0)) {
      end++;
    }
    scans.emplace_back(start, end);
  }
  return scans;
}

// A run of 64 one-bits, which no Huffman table codes: FF bytes in the
// scan, each stuffed with a zero byte.
std::string run_of_ones() {
  std::string run;
  for (int k = 0; k < 8; k++) run += std::string("\xFF\0", 2);
  return run;
}
TEST(DecodeImage, FindsABadHuffmanCodeWhereverItLies) {
  // A decoder handed the whole image at once may read a bad code as a
  // zero; the next codes often fall back into step, so that the scan ends
  // where it should and nothing else is amiss (so it was at 31 of these
  // places) or ends a few bytes off, which is reported as another fault.
  const JpegLayout layouts[] = {
      {"colour, 4:2:0"},
      {"colour, 4:4:4", 3, false},
      {"grey", 1},
      {"restart marker every MCU row", 3, true, 1},
      {"progressive", 3, true, 0, true},
  };
  for (const JpegLayout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::string jpeg = photo_jpeg(layout);
    ImageInfo info;
    ASSERT_TRUE(decode_image(jpeg, "x.jpg", &info).ok());
    // The run every 61 bytes through each scan, none on a marker.
    for (auto [start, end] : scan_data(jpeg)) {
      SCOPED_TRACE(start);
      if (end - start < 400) continue;
      for (size_t at = start + 8; at + 40 < end; at += 61) {
        if (jpeg.substr(at - 1, 18).find('\xFF') != std::string::npos) continue;
        SCOPED_TRACE(at);
        std::string bad = jpeg;
        bad.replace(at, 16, run_of_ones());
        Status s = decode_image(bad, "x.jpg", &info);
        EXPECT_EQ(s.cause(), "corrupt JPEG data: bad Huffman code");
      }
    }
  }
}

// The rows a reduced decode hands out, kept whole.
class KeptRows : public ReducedRows {
 public:
  uint32_t least_side() const override { return 64; }
  void begin(uint32_t width, uint32_t height) override {
    began++;
    this->width = width;
    this->height = height;
  }
  void add_row(const uint8_t* pixels, int components) override {
    this->components = components;
    pixels_.emplace_back(reinterpret_cast<const char*>(pixels),
                         size_t{width} * components);
  }
  int began = 0;
  uint32_t width = 0, height = 0;
  int components = 0;
  std::vector<std::string> pixels_;
};

TEST(DecodeImage, HandsOutTheRowsOfTheDecodeItChecks) {
  // The size each is decoded at: an eighth, less reduced where that leaves
  // under 64 pixels on the shorter side.
  const struct {
    JpegLayout layout;
    uint32_t width, height;
    int components;
  } cases[] = {
      {{"colour, 4:2:0, 1024 x 768", 3, true, 0, false, 1024, 768}, 128, 96, 1},
      {{"colour, 4:2:0, 320 x 240"}, 160, 120, 1},
      {{"colour, 4:4:4", 3, false}, 160, 120, 1},
      {{"grey", 1}, 160, 120, 1},
      {{"progressive", 3, true, 0, true}, 160, 120, 1},
      {{"CMYK, 600 x 700", 4, false, 0, false, 600, 700}, 75, 88, 3},
      {{"50 x 40, whole", 3, true, 0, false, 50, 40}, 50, 40, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout.name);
    const std::string jpeg = photo_jpeg(c.layout);
    KeptRows checked, unchecked;
    ImageInfo info;
    ASSERT_TRUE(decode_image(jpeg, "x.jpg", &info, &checked).ok());
    EXPECT_EQ(info.width, uint32_t(c.layout.width));
    ASSERT_TRUE(reduced_jpeg_rows(jpeg, &unchecked));
    EXPECT_EQ(checked.began, 1);
    EXPECT_EQ(checked.width, c.width);
    EXPECT_EQ(checked.height, c.height);
    EXPECT_EQ(checked.components, c.components);
    EXPECT_EQ(checked.pixels_.size(), c.height);
    EXPECT_EQ(checked.pixels_, unchecked.pixels_);
    // The check with rows finds what it finds without.
    if (c.layout.components != 1) continue;
    const auto [start, end] = scan_data(jpeg).front();
    std::string bad = jpeg;
    bad.replace(start + (end - start) / 2, 16, run_of_ones());
    KeptRows damaged;
    EXPECT_EQ(decode_image(bad, "x.jpg", &info, &damaged).cause(),
              "corrupt JPEG data: bad Huffman code");
    // Only the check fails on a warning.
    EXPECT_TRUE(reduced_jpeg_rows(bad, &damaged));
  }
}

TEST(DecodeImage, ChecksWithoutRowsWhatHasNoGrey) {
  // A JPEG whose colour space libjpeg cannot make grey is checked as
  // without rows; a PNG's check hands none out either.
  const std::string jpeg = photo_jpeg({"two components", 2, false});
  ImageInfo info;
  ASSERT_TRUE(decode_image(jpeg, "x.jpg", &info).ok());
  KeptRows rows;
  EXPECT_TRUE(decode_image(jpeg, "x.jpg", &info, &rows).ok());
  EXPECT_EQ(rows.began, 0);
  EXPECT_FALSE(reduced_jpeg_rows(jpeg, &rows));
  EXPECT_EQ(rows.began, 0);
  EXPECT_TRUE(decode_image(fixture("plain.png"), "x.png", &info, &rows).ok());
  EXPECT_EQ(rows.began, 0);
}

TEST(DecodeImage, ReadsAJpegWhoseSegmentsSpanManyPieces) {
  // Segments far longer than what the decoder is handed at a time, which
  // it skips or reads across pieces.
  const std::string jpeg = photo_jpeg({"colour"});
  std::string comment = "\xFF\xFE\xEA\x60" + std::string(60000 - 2, 'c');
  std::string app = "\xFF\xE2\xFF\xFF" + std::string(65535 - 2, 'a');
  ImageInfo info;
  Status s = decode_image(jpeg.substr(0, 2) + comment + app + jpeg.substr(2),
                          "x.jpg", &info);
  EXPECT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(info.width, 320u);
  // Cut in its last piece, its markers intact before the cut: an EOI
  // marker put just after a cut scan.
  s = decode_image(jpeg.substr(0, jpeg.size() - 300) + "\xFF\xD9", "x.jpg",
                   &info);
  EXPECT_EQ(s.cause(), "corrupt JPEG data: premature end of data segment");
}

std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v) + le16(v >> 16); }

// The CRC of a PNG chunk's type and data.
uint32_t png_crc(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : bytes) {
    crc ^= uint8_t(c);
    for (int k = 0; k < 8; k++) crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320 : 0);
  }
  return ~crc;
}

std::string png_chunk(const std::string& type, const std::string& data) {
  return be32(uint32_t(data.size())) + type + data + be32(png_crc(type + data));
}

// plain.png with `chunk` put after IHDR.
std::string png_with(const std::string& chunk) {
  const std::string png = fixture("plain.png");
  return png.substr(0, 33) + chunk + png.substr(33);
}

// plain.png with IHDR declaring `width` x `height` of 8-bit RGBA.
std::string png_declaring(uint32_t width, uint32_t height) {
  const std::string png = fixture("plain.png");
  std::string ihdr =
      be32(width) + be32(height) + "\x08\x06" + std::string(3, '\0');
  return png.substr(0, 8) + png_chunk("IHDR", ihdr) + png.substr(33);
}

// A little-endian TIFF of uncompressed grey pixels, with the entries of
// IFD0 given as {tag, type, value}, each of one value; its `strips` strips
// (as many as RowsPerStrip makes) all point to the same bytes `strip`.
struct TiffEntry {
  uint16_t tag, type;
  uint32_t value;
};
std::string tiff_of(std::vector<TiffEntry> entries, const std::string& strip,
                    uint32_t strips) {
  // The strip offsets and sizes after the header and IFD0, then the strip.
  const uint32_t arrays_at = uint32_t(8 + 2 + 12 * (entries.size() + 2) + 4);
  const uint32_t strip_at = arrays_at + (strips > 1 ? 8 * strips : 0);
  entries.push_back({273, 4, strips > 1 ? arrays_at : strip_at});
  entries.push_back(
      {279, 4, strips > 1 ? arrays_at + 4 * strips : uint32_t(strip.size())});
  std::sort(
      entries.begin(), entries.end(),
      [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
  std::string tiff =
      "II*" + std::string(1, '\0') + le32(8) + le16(uint32_t(entries.size()));
  for (const TiffEntry& e : entries) {
    const bool array = (e.tag == 273 || e.tag == 279) && strips > 1;
    tiff += le16(e.tag) + le16(e.type) + le32(array ? strips : 1) +
            (e.type == 3 ? le16(e.value) + le16(0) : le32(e.value));
  }
  tiff += le32(0);
  if (strips > 1) {
    for (uint32_t k = 0; k < strips; k++) tiff += le32(strip_at);
    for (uint32_t k = 0; k < strips; k++) tiff += le32(uint32_t(strip.size()));
  }
  return tiff + strip;
}

// A 4 x 2 grey TIFF with `more` entries, in place of those of their tags.
std::string grey_tiff(std::vector<TiffEntry> more) {
  std::vector<TiffEntry> entries = {{256, 3, 4}, {257, 3, 2}, {258, 3, 8},
                                    {259, 3, 1}, {262, 3, 1}, {277, 3, 1},
                                    {278, 3, 2}};
  for (const TiffEntry& entry : more) {
    std::erase_if(entries,
                  [&](const TiffEntry& e) { return e.tag == entry.tag; });
    entries.push_back(entry);
  }
  return tiff_of(entries, "\x10\x20\x30\x40\x50\x60\x70\x80", 1);
}

TEST(DecodeImage, FindsABadHuffmanCodeInAJpegCodedTiff) {
  // One strip, JPEG-coded (a whole JPEG, with its own tables), of RGB
  // (whose samples libtiff takes at full size).
  const std::string jpeg = photo_jpeg({"colour, 4:4:4", 3, false});
  const auto tiff_around = [](const std::string& strip) {
    return tiff_of({{256, 3, 320},
                    {257, 3, 240},
                    {258, 3, 8},
                    {259, 3, 7},
                    {262, 3, 2},
                    {277, 3, 3},
                    {278, 3, 240}},
                   strip, 1);
  };
  ImageInfo info;
  Status s = decode_image(tiff_around(jpeg), "x.tif", &info);
  ASSERT_TRUE(s.ok()) << s.ToString();
  auto [start, end] = scan_data(jpeg).front();
  for (size_t at = start + 8; at + 40 < end; at += 61) {
    if (jpeg.substr(at - 1, 18).find('\xFF') != std::string::npos) continue;
    SCOPED_TRACE(at);
    std::string bad = jpeg;
    bad.replace(at, 16, run_of_ones());
    EXPECT_EQ(decode_image(tiff_around(bad), "x.tif", &info).cause(),
              "corrupt TIFF data: corrupt JPEG data: bad Huffman code");
  }
}

TEST(DecodeImage, PassesWholeImagesWhatTheirMetadataSay) {
  // An ICC profile of 132 bytes, its colour space `space`, zlib-compressed
  // by hand as one stored block.
  const auto iccp = [&](const std::string& space) {
    // Its header: size, class, colour space, connection space, signature
    // and the D50 illuminant.
    std::string profile = be32(132) + std::string(8, '\0') + "mntr" + space +
                          "XYZ " + std::string(12, '\0') + "acsp" +
                          std::string(68 - 40, '\0') + be32(0xF6D6) +
                          be32(0x10000) + be32(0xD32D);
    profile.resize(132, '\0');
    std::string stored = std::string("\x78\x01\x01", 3) + le16(132) +
                         le16(uint16_t(~132)) + profile;
    uint32_t a = 1, b = 0;
    for (char c : profile) {
      a = (a + uint8_t(c)) % 65521;
      b = (b + a) % 65521;
    }
    return png_chunk("iCCP",
                     std::string("icc\0\0", 5) + stored + be32(b << 16 | a));
  };
  const std::string png = fixture("plain.png");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"png with 4084 bytes after IEND", png + std::string(4084, '\0')},
      {"png with 1 MB after IEND, IEND's bytes in it",
       png + std::string(500000, 'x') + png.substr(png.size() - 12) +
           std::string(500000, 'y')},
      {"rgb png with a CMYK profile", png_with(iccp("CMYK"))},
      {"rgb png with a Lab profile", png_with(iccp("Lab "))},
      {"rgb png with a malformed profile",
       png_with(png_chunk("iCCP", std::string("icc\0\0garbage", 12)))},
      {"tiff whose Orientation is 0", grey_tiff({{274, 3, 0}})},
      {"tiff whose Orientation is 9", grey_tiff({{274, 3, 9}})},
      {"tiff whose ResolutionUnit is 0", grey_tiff({{296, 3, 0}})},
      {"tiff whose ResolutionUnit is 9", grey_tiff({{296, 3, 9}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInfo info;
    MemoryImageBytes src(c.bytes);
    Status s = probe_image(src, "x", &info);
    EXPECT_TRUE(s.ok()) << "header check: " << s.ToString();
    s = decode_image(c.bytes, "x", &info);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
  // Damage in those chunks is still found by their CRCs.
  std::string bad_crc = png_with(png_chunk("tEXt", std::string("k\0v", 3)));
  bad_crc[33 + 8] ^= 1;
  ImageInfo info;
  EXPECT_EQ(decode_image(bad_crc, "x", &info).cause(),
            "corrupt PNG data: tEXt: CRC error");
}

TEST(DecodeImage, RefusesImagesOverTheBudgetBeforeDecoding) {
  // A frame size forged in the SOF2 of the progressive JPEG.
  const auto jpeg_frame = [](uint32_t width, uint32_t height, int components) {
    std::string jpeg = fixture("progressive.jpg");
    const size_t frame = jpeg.find("\xFF\xC2");
    const size_t length =
        uint8_t(jpeg[frame + 2]) << 8 | uint8_t(jpeg[frame + 3]);
    std::string sof = std::string("\xFF\xC2", 2) +
                      be32(8 + 3 * components).substr(2) + "\x08" +
                      be32(height).substr(2) + be32(width).substr(2) +
                      char(components);
    for (int c = 1; c <= components; c++)
      sof += std::string(1, char(c)) + "\x11" + std::string(1, '\0');
    return jpeg.replace(frame, 2 + length, sof);
  };
  // The VP8L image size of lossless.webp (14 bits each, less one).
  const auto vp8l_size = [](uint32_t width, uint32_t height) {
    std::string webp = fixture("lossless.webp");
    uint32_t bits =
        (width - 1) | (height - 1) << 14 | (uint8_t(webp[24]) >> 4 & 1) << 28;
    webp.replace(21, 4, le32(bits));
    return webp;
  };
  const struct {
    const char* name;
    std::string bytes;
    std::string cause;
  } cases[] = {
      {"baseline jpeg of 65535 x 65535",
       [] {
         std::string jpeg = fixture("plain.jpg");
         jpeg.replace(jpeg.find("\xFF\xC0") + 5, 4, "\xFF\xFF\xFF\xFF");
         return jpeg;
       }(),
       "too large to decode: 65535 x 65535 pixels, over 134217728"},
      {"progressive jpeg of 60000 x 60000", jpeg_frame(60000, 60000, 3),
       "too large to decode: 60000 x 60000 pixels, over 134217728"},
      {"progressive cmyk jpeg within the pixels, over the coefficients",
       jpeg_frame(11585, 11585, 4),
       "JPEG too large to decode: needs over 1 GiB for its coefficients"},
      {"png of 20000 x 20000", png_declaring(20000, 20000),
       "too large to decode: 20000 x 20000 pixels, over 134217728"},
      {"lossless webp of 16384 x 16384", vp8l_size(16384, 16384),
       "too large to decode: 16384 x 16384 pixels, over 134217728"},
      {"tiff of 100000 x 100000",
       grey_tiff({{256, 4, 100000}, {257, 4, 100000}}),
       "too large to decode: 100000 x 100000 pixels, over 134217728"},
      // Deflated, so that libtiff takes the strips' sizes as they stand.
      {"tiff of one strip of 324 MB",
       grey_tiff({{256, 4, 9000},
                  {257, 4, 9000},
                  {258, 3, 32},
                  {259, 3, 8},
                  {278, 4, 9000}}),
       "too large to decode: a strip or tile of over 256 MiB"},
      // 100 strips of 12 MB, all pointing to the same 1 KB.
      {"tiff of 1.2 GB of samples",
       tiff_of({{256, 4, 10000},
                {257, 4, 10000},
                {258, 3, 32},
                {259, 3, 8},
                {262, 3, 2},
                {277, 3, 3},
                {278, 3, 100}},
               std::string(1024, 'p'), 100),
       "too large to decode: 1200000000 bytes of samples, over 1073741824"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInfo info;
    Status s = decode_image(c.bytes, "x", &info);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.cause(), c.cause);
  }
}

TEST(DecodeImage, GivesEachThreadItsOwnResultWhenRunOnSeveralAtOnce) {
  // Whole and damaged images alike, so that the decoders' failure paths
  // run at the same time as their successes.
  std::vector<std::string> images;
  for (const char* name : {"plain.jpg", "corrupt_scan.jpg", "plain.png",
                           "lossless.webp", "deflate.tif", "plain.gif"}) {
    std::string bytes = fixture(name);
    images.push_back(bytes);
    // Each fixture gives two entries, the whole file and its first three quarters, so the six
    // names make twelve images.
    images.push_back(bytes.substr(0, bytes.size() * 3 / 4));
  }
  // The results of a single thread serve as the reference, failure texts included.
  std::vector<std::string> alone;
  for (const std::string& bytes : images) {
    ImageInfo info;
    alone.push_back(decode_image(bytes, "x", &info).ToString());
  }
  constexpr int kThreads = 8;
  // Sized before the threads start, so each one appends to its own element and the outer vector
  // never moves.
  std::vector<std::vector<std::string>> together(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    // t is captured by value because the loop changes it while the threads run; what is captured
    // by reference outlives them through the join below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; round++) {
        for (size_t k = 0; k < images.size(); k++) {
          ImageInfo info;
          std::string result = decode_image(images[k], "x", &info).ToString();
          // One round is recorded, giving one entry per image as in alone; the other rounds keep
          // the decoders overlapping.
          if (round == 0) together[t].push_back(result);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(together[t], alone);
}

}  // namespace
}  // namespace annosift
