#include "duplicates/perceptual_hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace annosift {
namespace {

// A scene: the grey level, 0 to 255, at (x, y) of the unit square.
using Scene = std::function<double(double, double)>;

double hills(double x, double y) {
  // From 32 to 208: room to brighten or darken by a tenth unclipped.
  return 128 + 50 * std::sin(5 * x + 1) * std::cos(4 * y) +
         30 * std::cos(9 * x * y + 2) - 16 * y;
}

double waves(double x, double y) {
  return 128 + 90 * std::sin(11 * x - 7 * y) * std::sin(3 * y + 0.5);
}

struct Picture {
  uint32_t width, height;
  int components;
  std::vector<uint8_t> pixels;
};

// The part [left, left + span] x [top, top + span] of `scene`, sampled at
// `width` x `height` pixel centres, plus `shift` on every channel.
Picture render(const Scene& scene, uint32_t width, uint32_t height,
               int components = 3, double shift = 0, double left = 0,
               double top = 0, double span = 1) {
  Picture p{width, height, components, {}};
  p.pixels.resize(size_t{width} * height * components);
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      double v = scene(left + span * (x + 0.5) / width,
                       top + span * (y + 0.5) / height) +
                 shift;
      auto level = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      for (int c = 0; c < components; c++)
        p.pixels[(size_t{y} * width + x) * components + c] = level;
    }
  }
  return p;
}

GreyThumbnail thumbnail_of(const Picture& p) {
  GreyThumbnail t(p.width, p.height);
  for (uint32_t y = 0; y < p.height; y++)
    t.add_row(&p.pixels[size_t{y} * p.width * p.components], p.components);
  return t;
}

uint64_t hash_of(const Picture& p) { return perceptual_hash(thumbnail_of(p)); }

TEST(PerceptualHashTest, TheSamePictureAltered) {
  const uint64_t original = hash_of(render(hills, 400, 300));
  struct Case {
    const char* what;
    Picture picture;
    int at_most;
  };
  const Case cases[] = {
      {"grey instead of RGB", render(hills, 400, 300, 1), 0},
      {"grey and alpha", render(hills, 400, 300, 2), 0},
      {"four bytes a pixel", render(hills, 400, 300, 4), 0},
      {"brighter by 10%", render(hills, 400, 300, 3, 25), 0},
      {"darker by 10%", render(hills, 400, 300, 3, -25), 0},
      {"half the size", render(hills, 200, 150), 2},
      {"one and a half the size", render(hills, 600, 450), 2},
      {"an eighth, as a reduced decode gives", render(hills, 50, 38), 4},
      {"another aspect", render(hills, 400, 200), 2},
      {"cropped by 5%", render(hills, 380, 285, 3, 0, 0.025, 0.025, 0.95), 8},
  };
  for (const Case& c : cases) {
    EXPECT_LE(hash_distance(hash_of(c.picture), original), c.at_most) << c.what;
  }
}

TEST(PerceptualHashTest, AnotherPictureIsFarAway) {
  const uint64_t a = hash_of(render(hills, 400, 300));
  EXPECT_GE(hash_distance(hash_of(render(waves, 400, 300)), a), 20);
  // The other half of the same scene.
  EXPECT_GE(
      hash_distance(hash_of(render(hills, 400, 300, 3, 0, 0.5, 0, 0.5)), a),
      16);
}

TEST(PerceptualHashTest, HalfTheBitsAreSetAndAFlatPictureHashesToZero) {
  EXPECT_EQ(__builtin_popcountll(hash_of(render(hills, 400, 300))), 32);
  EXPECT_EQ(__builtin_popcountll(hash_of(render(waves, 97, 61))), 32);
  EXPECT_EQ(hash_of(render([](double, double) { return 77.0; }, 64, 48)), 0u);
}

TEST(GreyThumbnailTest, EachCellIsTheMeanOfItsPixels) {
  // 64 x 32 pixels: each cell holds 2 x 1 of them.
  std::vector<uint8_t> row(64);
  GreyThumbnail t(64, 32);
  for (int y = 0; y < 32; y++) {
    for (int x = 0; x < 64; x++)
      row[x] = static_cast<uint8_t>(x % 2 ? y : 3 * y);
    EXPECT_FALSE(t.complete());
    t.add_row(row.data(), 1);
  }
  EXPECT_TRUE(t.complete());
  EXPECT_DOUBLE_EQ(t.cell(0, 0), 0);
  EXPECT_DOUBLE_EQ(t.cell(5, 7), 14);
  EXPECT_DOUBLE_EQ(t.cell(31, 31), 62);
  // A further row changes nothing.
  for (auto& v : row) v = 255;
  t.add_row(row.data(), 1);
  EXPECT_DOUBLE_EQ(t.cell(31, 31), 62);
}

TEST(GreyThumbnailTest, APictureSmallerThanTheGridFillsEveryCell) {
  // 3 x 2 pixels, each level distinct: every cell takes the pixel it lies
  // in.
  const uint8_t rgb[2][9] = {{10, 10, 10, 20, 20, 20, 30, 30, 30},
                             {40, 40, 40, 50, 50, 50, 60, 60, 60}};
  GreyThumbnail t(3, 2);
  t.add_row(rgb[0], 3);
  t.add_row(rgb[1], 3);
  for (int y = 0; y < 32; y++) {
    for (int x = 0; x < 32; x++) {
      ASSERT_GT(t.cell(x, y), 0) << x << "," << y;
    }
  }
  EXPECT_DOUBLE_EQ(t.cell(0, 0), 10);
  EXPECT_DOUBLE_EQ(t.cell(31, 0), 30);
  EXPECT_DOUBLE_EQ(t.cell(16, 31), 50);
  // A cell on a pixel boundary averages the pixels that share it.
  EXPECT_DOUBLE_EQ(t.cell(10, 0), 15);
}

TEST(GreyThumbnailTest, WeighsTheChannelsAsLuma) {
  const uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0},
                blue[3] = {0, 0, 255};
  for (auto [pixel, level] :
       {std::pair{red, 76}, std::pair{green, 149}, std::pair{blue, 28}}) {
    GreyThumbnail t(1, 1);
    t.add_row(pixel, 3);
    EXPECT_DOUBLE_EQ(t.cell(3, 3), level);
  }
}

}  // namespace
}  // namespace annosift
