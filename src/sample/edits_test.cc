/*
 * Checks that recorded edits change a sample as they say, and that sizes and whole numbers convert
 * from and to text correctly. Each edit test builds a fresh three-object sample, records edits by
 * index from 0, applies them and looks at what is left; the other tests call the conversions
 * directly.
 */
#include "sample/edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace annosift {
namespace {

SampleObject object(uint64_t position, const char* label, Box box) {
  SampleObject o;
  o.position = position;
  o.label = label;
  o.box = box;
  // Texts derived from the box keep value and text in agreement before any edit.
  for (int k = 0; k < 4; ++k) o.box_texts[k] = whole_text(box[k]);
  return o;
}

Sample three_objects() {
  Sample s;
  s.stem = "a";
  s.declared.width = "10";
  s.declared.height = "20";
  s.declared.size = {10, 20};
  s.objects = {object(1, "cat", {1, 2, 30, 40}), object(2, "dog", {5, 5, 8, 8}),
               object(3, "cow", {-4, 1, 9, 25})};
  return s;
}

TEST(ApplyEdits, RemovesRenamesAndMovesKeepingOrderAndPositions) {
  Sample s = three_objects();
  EditList edits;
  edits.rename(0, "kitten");
  edits.remove(1, RemovalReason::too_small);
  // Binary 1001 selects bits 0 and 3, xmin and ymax; the 99s stand at unselected bounds and must
  // not reach the result.
  edits.set_bounds(2, 0b1001, {0, 99, 99, 20});
  apply_edits(edits, &s);
  ASSERT_EQ(s.objects.size(), 2u);
  EXPECT_EQ(s.objects[0].position, 1u);
  EXPECT_EQ(s.objects[0].label, "kitten");
  EXPECT_EQ(s.objects[1].position, 3u);
  EXPECT_EQ(s.objects[1].label, "cow");
  // Only the bounds of the bits set move, text and value alike.
  EXPECT_EQ(s.objects[1].box, (Box{0, 1, 9, 20}));
  EXPECT_EQ(s.objects[1].box_texts,
            (std::array<std::string, 4>{"0", "1", "9", "20"}));
}

TEST(ApplyEdits, SetSizeBecomesTheDeclaredSize) {
  Sample s = three_objects();
  EditList edits;
  edits.set_size(640, 480, 3);
  apply_edits(edits, &s);
  EXPECT_EQ(s.declared.width, "640");
  EXPECT_EQ(s.declared.height, "480");
  EXPECT_EQ(s.declared.size.width, 640);
  EXPECT_EQ(s.declared.size.height, 480);
  EXPECT_EQ(s.objects.size(), 3u);
}

TEST(ApplyEdits, RemovingEveryObjectLeavesNone) {
  Sample s = three_objects();
  EditList edits;
  // The indices are those of the list as read; if objects were erased one by one, index 2 would be
  // gone by the third edit.
  for (size_t k = 0; k < 3; ++k) edits.remove(k, RemovalReason::invalid);
  apply_edits(edits, &s);
  EXPECT_TRUE(s.objects.empty());
}

TEST(WholeSize, TakesWholeNumbersFromOneTo2To53) {
  const struct {
    const char* width;
    const char* height;
    double w, h;
  } cases[] = {
      {"650", "480", 650, 480},
      {" 6.5e2\n", "480.0", 650, 480},
      {"9007199254740992", "1", 9007199254740992.0, 1},
      {"9007199254740994", "1", 0, 0},
      {"1e300", "5", 0, 0},
      {"0", "5", 0, 0},
      {"5.5", "5", 0, 0},
      {"-3", "5", 0, 0},
      {"inf", "5", 0, 0},
      {"nan", "5", 0, 0},
      {"", "5", 0, 0},
      {"5", "x", 0, 0},
  };
  // 9007199254740994 is 2^53 + 2, the next double after the limit, so it is refused; one refused
  // side makes both 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " by " + c.height);
    const ImageSize size = whole_size(c.width, c.height);
    EXPECT_EQ(size.width, c.w);
    EXPECT_EQ(size.height, c.h);
  }
}

TEST(WholeText, WritesWholeNumbersWithoutExponentOrPoint) {
  EXPECT_EQ(whole_text(0), "0");
  EXPECT_EQ(whole_text(650), "650");
  EXPECT_EQ(whole_text(1e20), "100000000000000000000");
}

}  // namespace
}  // namespace annosift
