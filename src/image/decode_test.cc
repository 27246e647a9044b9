#include "image/decode.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/scratch_dir.h"

namespace annosift {
namespace {

std::string fixture(const std::string& name) {
  return read_file(std::string(ANNOSIFT_IMAGE_TESTDATA) + "/" + name);
}

TEST(DecodeImage, PassesWholeImagesOfEachFormat) {
  const char* names[] = {"plain.jpg",     "progressive.jpg", "orientation6.jpg",
                         "plain.png",     "plain.gif",       "plain.bmp",
                         "top_down.bmp",  "lossy.webp",      "lossless.webp",
                         "extended.webp", "plain.tif"};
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

struct BadCase {
  const char* name;
  std::string bytes;
  const char* cause;
};

TEST(DecodeImage, FailsOnDamageTheHeaderCheckCannotSee) {
  std::string jpeg = fixture("plain.jpg");
  std::string png = fixture("plain.png");
  std::string bad_data = png;
  bad_data[45] ^= 0x01;  // inside the zlib stream of IDAT
  std::string bad_crc = png;
  bad_crc[png.size() - 13] ^= 0x01;  // the CRC of IDAT, just before IEND
  std::string gif = fixture("plain.gif");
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
      {"what the header check finds", png.substr(0, png.size() - 12),
       "truncated PNG: no IEND chunk"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInfo info;
    info.width = 7;
    Status s = decode_image(c.bytes, "dir/x.jpg", &info);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.path(), "dir/x.jpg");
    EXPECT_EQ(s.cause(), c.cause);
    EXPECT_EQ(info.width, 7u) << "info changed on failure";
  }
}

}  // namespace
}  // namespace annosift
