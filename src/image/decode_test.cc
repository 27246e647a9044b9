#include "image/decode.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
// clang-format on
#include <gtest/gtest.h>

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
  ImageInfo info;
  EXPECT_TRUE(
      decode_image(fixture("plain.jpg") + std::string(64, '\0'), "x.jpg", &info)
          .ok())
      << "padding after EOI";
}

// The WebP cut to its first `n` bytes, its RIFF and image chunk sizes
// made to match, so that only the image data is short.
std::string cut_webp(std::string webp, size_t n) {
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
  for (size_t k = at; k < at + n; k++) bytes[k] ^= 0x55;
  return bytes;
}

struct BadCase {
  const char* name;
  std::string bytes;
  const char* cause;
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
  // A frame of 60000 x 60000 in the progressive JPEG's SOF2, whose scans
  // would need its coefficients held whole: over 10 GB.
  std::string huge = fixture("progressive.jpg");
  size_t frame = huge.find("\xFF\xC2");
  huge.replace(frame + 5, 4, "\xEA\x60\xEA\x60");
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
      {"progressive jpeg of a forged size", huge,
       "JPEG too large to decode: needs over 1 GiB for its coefficients"},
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
  int components = 3;      // 1 grey, 3 colour
  bool subsampled = true;  // 4:2:0 chroma, else 4:4:4
  int restart_rows = 0;    // a restart marker every this many MCU rows
  bool progressive = false;
};

// A photo-like picture of 320 x 240 (gradients under noise, so that the
// scan is long and uses long codes), coded as `layout` says at quality 90.
std::string photo_jpeg(const JpegLayout& layout) {
  constexpr int kWidth = 320, kHeight = 240;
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
  jpeg.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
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

TEST(DecodeImage, GivesEachThreadItsOwnResultWhenRunOnSeveralAtOnce) {
  // Whole and damaged images alike, so that the decoders' failure paths
  // run at the same time as their successes.
  std::vector<std::string> images;
  for (const char* name : {"plain.jpg", "corrupt_scan.jpg", "plain.png",
                           "lossless.webp", "deflate.tif", "plain.gif"}) {
    std::string bytes = fixture(name);
    images.push_back(bytes);
    images.push_back(bytes.substr(0, bytes.size() * 3 / 4));
  }
  std::vector<std::string> alone;
  for (const std::string& bytes : images) {
    ImageInfo info;
    alone.push_back(decode_image(bytes, "x", &info).ToString());
  }
  constexpr int kThreads = 8;
  std::vector<std::vector<std::string>> together(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; round++) {
        for (size_t k = 0; k < images.size(); k++) {
          ImageInfo info;
          std::string result = decode_image(images[k], "x", &info).ToString();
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
