/*
 * Checks the picture hash against sample images: that one scene hashes alike across formats, that
 * the rows of a decode check lead to the same hash as the image's bytes, and that failures leave
 * the caller's hash alone. hash_of() supplies the reference values by way of testdata().
 */
#include "duplicates/picture_hash.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "duplicates/perceptual_hash.h"
#include "image/decode.h"
#include "testing/scratch_dir.h"

namespace annosift {
namespace {

std::string testdata(const std::string& name) {
  return read_file(std::string(ANNOSIFT_DUPLICATES_TESTDATA) + "/" + name);
}

// Uses EXPECT rather than ASSERT, since ASSERT macros need a void function; a failed decode is
// recorded and 0 returned.
uint64_t hash_of(const std::string& name) {
  uint64_t hash = 0;
  EXPECT_TRUE(perceptual_hash_of_image(testdata(name), &hash)) << name;
  return hash;
}

TEST(PictureHashTest, TheSameSceneInEveryFormatHashesAlike) {
  const uint64_t jpeg = hash_of("hills.jpg");
  EXPECT_EQ(__builtin_popcountll(jpeg), 32);
  for (const char* name : {"hills_progressive.jpg", "hills_cmyk.jpg",
                           "hills.png", "hills.webp", "hills_half.jpg"}) {
    // The two bounds, at most 4 here and at least 20 for the other scene, leave a gap, so a
    // threshold between them tells the scenes apart.
    EXPECT_LE(hash_distance(hash_of(name), jpeg), 4) << name;
  }
  EXPECT_GE(hash_distance(hash_of("other.jpg"), jpeg), 20);
}

TEST(PictureHashTest, TheDecodeChecksRowsGiveTheSameHash) {
  for (const char* name : {"hills.jpg", "hills_progressive.jpg",
                           "hills_cmyk.jpg", "hills_half.jpg", "other.jpg"}) {
    SCOPED_TRACE(name);
    std::optional<GreyThumbnail> thumbnail;
    ThumbnailRows rows(&thumbnail);
    ImageInfo info;
    ASSERT_TRUE(decode_image(testdata(name), name, &info, &rows).ok());
    uint64_t hash = 0;
    ASSERT_TRUE(perceptual_hash_of_rows(thumbnail, &hash));
    EXPECT_EQ(hash, hash_of(name));
  }
  // A PNG's check hands out no rows: no hash of them.
  std::optional<GreyThumbnail> thumbnail;
  // The decode itself succeeds, but begin() is not called, so the optional stays empty and
  // perceptual_hash_of_rows() returns false.
  ThumbnailRows rows(&thumbnail);
  ImageInfo info;
  ASSERT_TRUE(decode_image(testdata("hills.png"), "x.png", &info, &rows).ok());
  uint64_t hash = 12345;
  EXPECT_FALSE(perceptual_hash_of_rows(thumbnail, &hash));
  EXPECT_EQ(hash, 12345u);
}

TEST(PictureHashTest, RefusesWhatItCannotDecodeAndLeavesTheHash) {
  const std::string jpeg = testdata("hills.jpg");
  const std::string png = testdata("hills.png");
  const std::string webp = testdata("hills.webp");
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The cut JPEG and WebP keep their signatures, so their own decoders must refuse them. Thirty
  // bytes of a PNG end inside the checksum of its first chunk, which takes bytes 29 to 32.
  const Case cases[] = {
      {"no bytes", ""},
      {"a GIF", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"},
      {"a JPEG cut in its header", jpeg.substr(0, 20)},
      {"a PNG cut in its header", png.substr(0, 30)},
      {"a PNG cut in its pixels", png.substr(0, png.size() / 2)},
      {"a WebP cut", webp.substr(0, 40)},
  };
  for (const Case& c : cases) {
    // An arbitrary start value, so that a write to the hash on failure would show.
    uint64_t hash = 12345;
    EXPECT_FALSE(perceptual_hash_of_image(c.bytes, &hash)) << c.what;
    EXPECT_EQ(hash, 12345u) << c.what;
  }
}

}  // namespace
}  // namespace annosift
