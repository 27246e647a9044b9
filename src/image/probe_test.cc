/*
 * Checks probe_image against fixture images and against damaged, patched or enlarged copies of
 * them made in memory. The larger tests are tables: a row holds the bytes and the expected result,
 * and a loop probes row after row through a MemoryImageBytes, with SCOPED_TRACE naming the row in
 * a failure message. Copies are patched at offsets that the format fixes or a search finds, so the
 * expectations depend on the exact layout of the fixtures. Where the reads themselves are under
 * test, a source that counts bytes or one that fails takes the place of the plain one.
 */
#include "image/probe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "testing/scratch_dir.h"

namespace annosift {
namespace {

// ANNOSIFT_IMAGE_TESTDATA is a macro that has to be defined when this is compiled, as a string
// holding the directory of the fixtures.
std::string fixture(const std::string& name) {
  return read_file(std::string(ANNOSIFT_IMAGE_TESTDATA) + "/" + name);
}

// A JPEG segment of `length` bytes of filler (the length field included).
std::string app2_segment(size_t length) {
  // The length goes out high byte first and counts its own two bytes but not the marker, so the
  // segment takes length + 2 bytes: 60000 (0xEA60) gives FF E2 EA 60 and 59998 fillers, 60002 in
  // all. `length` must lie in 2 to 65535: less would wrap length - 2, more does not fit the field.
  std::string segment = "\xFF\xE2";
  segment += char(length >> 8);
  segment += char(length & 0xFF);
  return segment + std::string(length - 2, 'x');
}

// The JPEG cut halfway through its last scan.
std::string cut_mid_scan(const std::string& jpeg) {
  // Searching from the back leaves the earlier scans of a progressive file whole. With the last
  // scan marker at 600 of 1000 bytes, the first 800 are kept. The marker has to be present, or
  // npos would enter the sum.
  return jpeg.substr(0, (jpeg.rfind("\xFF\xDA") + jpeg.size()) / 2);
}

// MemoryImageBytes that adds up what the probe asks of it.
class CountingBytes : public MemoryImageBytes {
 public:
  using MemoryImageBytes::MemoryImageBytes;
  // Counts the bytes delivered, not the `n` asked for, so a read that reaches past the end of the
  // image adds only what it got.
  Status read(uint64_t offset, size_t n, std::string* out) override {
    Status s = MemoryImageBytes::read(offset, n, out);
    bytes_read += out->size();
    return s;
  }
  uint64_t bytes_read = 0;
};

// The path is the same whatever the format: failures are checked to carry it, and its .jpg must
// not sway what the content says. `src` is a view of `bytes`, which outlive the call.
Status probe(const std::string& bytes, ImageInfo* info) {
  MemoryImageBytes src(bytes);
  return probe_image(src, "dir/x.jpg", info);
}

struct GoodCase {
  const char* name;
  std::string bytes;
  ImageFormat format;
  uint32_t width, height;
  int orientation;
};

TEST(ProbeImage, ReadsFormatSizeAndOrientationFromTheContent) {
  std::string jpeg = fixture("plain.jpg");
  std::string rotated = fixture("orientation6.jpg");
  // Its one IFD0 entry, Orientation, SHORT, 1, big-endian: set to 9.
  std::string beyond_eight = rotated;
  // The explicit length of 10 is needed because the pattern holds NUL bytes, at which a plain
  // literal would end. The value is its last two bytes, 00 06, so index 9 is the low byte.
  size_t value =
      beyond_eight.find(std::string("\x01\x12\0\x03\0\0\0\x01\0\x06", 10));
  beyond_eight[value + 9] = 9;
  // Rows with app2_segment push headers out of the first 4 KiB: one segment of 60000 puts the Exif
  // segment at 2 + 60002 = 60004. The rows with data after EOI differ in where the marker lies:
  // 111 bytes leave it within the 4 KiB tail, while 20000 push it out, so that it must be found by
  // searching on from the first scan.
  const GoodCase cases[] = {
      {"plain jpeg", jpeg, ImageFormat::kJpeg, 24, 16, 0},
      {"progressive jpeg", fixture("progressive.jpg"), ImageFormat::kJpeg, 24,
       16, 0},
      {"exif orientation 6", fixture("orientation6.jpg"), ImageFormat::kJpeg,
       24, 16, 6},
      {"exif orientation 8", fixture("orientation8.jpg"), ImageFormat::kJpeg,
       24, 16, 8},
      {"exif orientation 9, which is none", beyond_eight, ImageFormat::kJpeg,
       24, 16, 0},
      {"exif segment beyond the head",
       rotated.substr(0, 2) + app2_segment(60000) + rotated.substr(2),
       ImageFormat::kJpeg, 24, 16, 6},
      {"jpeg with damage inside its scan", fixture("corrupt_scan.jpg"),
       ImageFormat::kJpeg, 64, 48, 0},
      {"jpeg with zeros, blanks and garbage after EOI",
       jpeg + std::string(100, '\0') + " \r\n\t" + "GARBAGE",
       ImageFormat::kJpeg, 24, 16, 0},
      {"jpeg with 20 KB appended after EOI", jpeg + std::string(20000, 'a'),
       ImageFormat::kJpeg, 24, 16, 0},
      {"jpeg with fill bytes before a marker",
       jpeg.substr(0, 2) + "\xFF\xFF" + jpeg.substr(2), ImageFormat::kJpeg, 24,
       16, 0},
      {"jpeg whose frame header lies beyond the head",
       jpeg.substr(0, 2) + app2_segment(60000) + app2_segment(60000) +
           jpeg.substr(2),
       ImageFormat::kJpeg, 24, 16, 0},
      {"png", fixture("plain.png"), ImageFormat::kPng, 24, 16, 0},
      {"gif", fixture("plain.gif"), ImageFormat::kGif, 24, 16, 0},
      {"bmp", fixture("plain.bmp"), ImageFormat::kBmp, 24, 16, 0},
      {"bmp stored top row first", fixture("top_down.bmp"), ImageFormat::kBmp,
       24, 16, 0},
      {"webp vp8", fixture("lossy.webp"), ImageFormat::kWebp, 24, 16, 0},
      {"webp vp8l", fixture("lossless.webp"), ImageFormat::kWebp, 24, 16, 0},
      {"webp vp8x", fixture("extended.webp"), ImageFormat::kWebp, 24, 16, 0},
      {"tiff", fixture("plain.tif"), ImageFormat::kTiff, 24, 16, 0},
      {"big-endian tiff with orientation 6",
       fixture("big_endian_orientation6.tif"), ImageFormat::kTiff, 24, 16, 6},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new ImageInfo for each row, so that a field the probe fails to set shows its default and
    // not the value of the row before.
    ImageInfo info;
    Status s = probe(c.bytes, &info);
    // ASSERT ends the whole test at the first row that fails to probe, since the fields would mean
    // nothing; the EXPECTs below let the other rows run.
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.orientation, c.orientation);
  }
}

TEST(ProbeImage, CountsTheChannelsOfJpegAndPng) {
  const std::string jpeg = fixture("plain.jpg");
  const std::string png = fixture("plain.png");
  // The number of components of the frame header (SOF0), and the colour
  // type of IHDR, set to `n`.
  const auto components = [&](char n) {
    std::string bytes = jpeg;
    // In a frame header the component count follows the marker (2 bytes), length (2), precision
    // (1), height (2) and width (2), hence + 9. The segment length and component entries keep
    // their old values, so the count byte alone decides the result. The fixture must be baseline,
    // as other frame types use another marker than FF C0.
    bytes[bytes.find("\xFF\xC0") + 9] = n;
    return bytes;
  };
  const auto colour_type = [&](char n) {
    std::string bytes = png;
    // The signature takes 8 bytes, the chunk length and type 8, width and height 8, the bit depth
    // 1: the colour type is at 25. The checksum of IHDR is not recomputed, so these rows need a
    // probe that does not verify it.
    bytes[25] = n;
    return bytes;
  };
  // A colour type that PNG does not define, such as 5, is no failure of the probe: it succeeds and
  // reports 0 channels.
  const struct {
    const char* name;
    std::string bytes;
    int channels;
  } cases[] = {
      {"colour jpeg", jpeg, 3},
      {"grey jpeg", components(1), 1},
      {"cmyk jpeg", components(4), 4},
      {"rgb png", png, 3},
      {"grey png", colour_type(0), 1},
      {"palette png", colour_type(3), 3},
      {"grey and alpha png", colour_type(4), 2},
      {"rgba png", colour_type(6), 4},
      {"png of an unknown colour type", colour_type(5), 0},
      {"gif", fixture("plain.gif"), 0},
      {"tiff", fixture("plain.tif"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInfo info;
    ASSERT_TRUE(probe(c.bytes, &info).ok());
    EXPECT_EQ(info.channels, c.channels);
  }
}

struct BadCase {
  const char* name;
  std::string bytes;
  const char* cause;
};

TEST(ProbeImage, FailsOnImagesCutShortEmptyOrUnknown) {
  std::string jpeg = fixture("plain.jpg");
  std::string progressive = fixture("progressive.jpg");
  std::string png = fixture("plain.png");
  std::string zero_width = png;
  // Bytes 16 to 19 are the IHDR width, right after the signature and the chunk's length and type.
  zero_width.replace(16, 4, std::string(4, '\0'));
  // Cuts are placed so that one thing is missing: 20 bytes of PNG end after the width, 8 bytes of
  // GIF likewise, and the last 12 bytes of a PNG are its IEND chunk (length, type, no data,
  // checksum). The JPEG without a frame header has an empty scan header and an EOI, so that it
  // does not fail as truncated instead. The 20 KB of zeros fill the tail, which must not pass for
  // a proper end.
  const BadCase cases[] = {
      {"empty file", "", "empty file"},
      {"text file", "width=24 height=16\n", "not an image of a known format"},
      {"jpeg cut mid-scan", cut_mid_scan(jpeg),
       "truncated JPEG: no end-of-image marker"},
      {"progressive jpeg cut mid-scan", cut_mid_scan(progressive),
       "truncated JPEG: no end-of-image marker"},
      {"jpeg cut mid-scan, 20 KB of zeros after the cut",
       cut_mid_scan(jpeg) + std::string(20000, '\0'),
       "truncated JPEG: no end-of-image marker"},
      {"jpeg cut in its headers", jpeg.substr(0, 40),
       "truncated JPEG: ends in its headers"},
      {"jpeg without a frame header",
       jpeg.substr(0, 2) + std::string("\xFF\xDA\0\x02\xFF\xD9", 6),
       "JPEG without a frame header"},
      {"jpeg that is only markers up to EOI", "\xFF\xD8\xFF\xD9",
       "JPEG without image data"},
      // After SOI and the 16-byte APP0 (JFIF) segment.
      {"jpeg with bytes where a marker is due",
       jpeg.substr(0, 20) + "ab" + jpeg.substr(20),
       "corrupt JPEG: no marker where one is due"},
      {"png without IEND", png.substr(0, png.size() - 12),
       "truncated PNG: no IEND chunk"},
      {"png cut in its header", png.substr(0, 20),
       "truncated PNG: ends in its header"},
      {"png of zero width", zero_width, "PNG of zero width or height"},
      {"gif cut in its header", fixture("plain.gif").substr(0, 8),
       "truncated GIF: ends in its header"},
      {"bmp cut in its pixels", fixture("plain.bmp").substr(0, 1000),
       "truncated BMP: pixel data ends past the end of the file"},
      {"webp cut in its image", fixture("lossy.webp").substr(0, 200),
       "truncated WebP: RIFF chunk ends past the end of the file"},
      {"webp cut in its headers", fixture("lossy.webp").substr(0, 20),
       "truncated WebP: ends in its headers"},
      {"tiff cut in IFD0", fixture("plain.tif").substr(0, 20),
       "truncated TIFF: IFD0 is cut short"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInfo info;
    // A width that no fixture has and that is not the default, so that both a partly filled and a
    // reset *info would show.
    info.width = 7;
    Status s = probe(c.bytes, &info);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.path(), "dir/x.jpg");
    EXPECT_EQ(s.cause(), c.cause);
    EXPECT_EQ(info.width, 7u) << "info changed on failure";
  }
}

TEST(ProbeImage, ReadsOnlyTheHeadAndTailOfALargeImage) {
  // The copy is built from SOI, two segments of 65537 bytes, the fixture without its SOI and its
  // last two bytes (the EOI), the filler and a new EOI. The filler has no FF byte and so cannot
  // look like a marker. The limit checked at the end comes to 20480 bytes, of an image of over 1.1
  // million.
  std::string jpeg = fixture("plain.jpg");
  // The frame header past 128 KiB of other segments, 1 MB of scan-like data
  // after it.
  std::string large = jpeg.substr(0, 2) + app2_segment(65535) +
                      app2_segment(65535) + jpeg.substr(2, jpeg.size() - 4) +
                      std::string(1000000, 'S') + "\xFF\xD9";
  CountingBytes src(large);
  ImageInfo info;
  ASSERT_TRUE(probe_image(src, "x.jpg", &info).ok());
  EXPECT_EQ(info.width, 24u);
  // A head and a tail of 4 KiB, and a window of 4 KiB at each of the three
  // segments past the head.
  EXPECT_LE(src.bytes_read, 4 * 1024 + 4 * 1024 + 3 * 4 * 1024);
}

TEST(ProbeImage, ReturnsTheFailureOfTheSourceUnchanged) {
  class FailingBytes : public ImageBytes {
   public:
    // Not zero, so that the probe cannot answer "empty file" from the size and has to read.
    uint64_t size() const override { return 1000; }
    Status read(uint64_t, size_t, std::string*) override {
      return Status::IoError("x.jpg", EIO);
    }
  } src;
  ImageInfo info;
  Status s = probe_image(src, "x.jpg", &info);
  // Code and errno must both survive: an I/O error turned into kBadContent would blame the image
  // for a failure of the disk.
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.error_number(), EIO);
}

TEST(ProbeImage, GivesTheSizeOfARotatedJpegAsShown) {
  for (const char* name : {"orientation6.jpg", "orientation8.jpg"}) {
    SCOPED_TRACE(name);
    ImageInfo info;
    ASSERT_TRUE(probe(fixture(name), &info).ok());
    PixelSize shown = oriented_size(info);
    EXPECT_EQ(shown.width, 16u);
    EXPECT_EQ(shown.height, 24u);
  }
}

TEST(ProbeImage, TellsPngBytesNamedJpgByTheirContent) {
  ImageInfo info;
  ASSERT_TRUE(probe(fixture("plain.png"), &info).ok());
  EXPECT_EQ(info.format, ImageFormat::kPng);
  EXPECT_FALSE(has_format_extension(info.format, ".jpg"));
}

TEST(ImageFormat, NamesAndExtensions) {
  EXPECT_EQ(format_name(ImageFormat::kJpeg), "jpeg");
  EXPECT_EQ(format_name(ImageFormat::kWebp), "webp");
  EXPECT_EQ(format_name(ImageFormat::kTiff), "tiff");
  EXPECT_EQ(format_extensions(ImageFormat::kJpeg).front(), ".jpg");
  EXPECT_TRUE(has_format_extension(ImageFormat::kJpeg, ".JPEG"));
  EXPECT_TRUE(has_format_extension(ImageFormat::kJpeg, ".jpe"));
  EXPECT_TRUE(has_format_extension(ImageFormat::kTiff, ".tif"));
  // The whole extension has to match: a mere prefix of ".jpg" does not count, and neither does an
  // empty one.
  EXPECT_FALSE(has_format_extension(ImageFormat::kJpeg, ".jp"));
  EXPECT_FALSE(has_format_extension(ImageFormat::kJpeg, ".png"));
  EXPECT_FALSE(has_format_extension(ImageFormat::kPng, ""));
}

TEST(OrientedSize, ShowsEachOfTheEightOrientationsFromTheImagesBytes) {
  // Where each orientation puts the stored first row, as EXIF and TIFF
  // define them: on a side of the picture as shown, the stored rows become
  // its columns.
  const struct {
    int orientation;
    const char* first_row;
  } orientations[] = {{1, "top"},  {2, "top"},   {3, "bottom"}, {4, "bottom"},
                      {5, "left"}, {6, "right"}, {7, "right"},  {8, "left"}};
  // The one Orientation entry of each fixture, SHORT, one value, which
  // stands at the end of the pattern.
  const struct {
    const char* name;
    std::string bytes;
    std::string entry;
  } images[] = {
      {"jpeg", fixture("orientation6.jpg"),
       std::string("\x01\x12\0\x03\0\0\0\x01\0\x06", 10)},
      {"tiff", fixture("big_endian_orientation6.tif"),
       std::string("\x01\x12\0\x03\0\0\0\x01\0\x06", 10)},
  };
  for (const auto& image : images) {
    SCOPED_TRACE(image.name);
    const size_t at = image.bytes.find(image.entry);
    // Without this check a fixture lacking the entry would have the write below land at an
    // unrelated offset.
    ASSERT_NE(at, std::string::npos);
    for (const auto& o : orientations) {
      SCOPED_TRACE(o.orientation);
      std::string bytes = image.bytes;
      // Both entries are big-endian, so the last byte is the low one; the high one stays 0 for
      // values 1 to 8. The patch goes into a fresh copy for each orientation.
      bytes[at + image.entry.size() - 1] = char(o.orientation);
      ImageInfo info;
      ASSERT_TRUE(probe(bytes, &info).ok());
      EXPECT_EQ(info.orientation, o.orientation);
      const PixelSize shown = oriented_size(info);
      // Compared as string_view because == on two const char* would compare addresses. Orientation
      // 3 gives "bottom", so 24 x 16 stays; 6 gives "right", so 16 x 24 is expected.
      const bool on_a_side = std::string_view(o.first_row) == "left" ||
                             std::string_view(o.first_row) == "right";
      // Stored 24 x 16.
      EXPECT_EQ(shown.width, on_a_side ? 16u : 24u);
      EXPECT_EQ(shown.height, on_a_side ? 24u : 16u);
    }
  }
  // None stored: shown as stored.
  ImageInfo info;
  info.width = 24;
  info.height = 16;
  EXPECT_EQ(oriented_size(info).width, 24u);
  EXPECT_EQ(oriented_size(info).height, 16u);
}

}  // namespace
}  // namespace annosift
