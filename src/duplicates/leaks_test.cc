#include "duplicates/leaks.h"

#include <gtest/gtest.h>

namespace annosift {
namespace {

// VOC's lists: train and val, trainval holding both, and test.
const std::vector<std::string> kVoc = {"test", "train", "trainval", "val"};
constexpr uint16_t kTest = 0, kTrain = 1, kTrainval = 2, kVal = 3;

TEST(LeakOrderTest, TrainFirstThenAsListed) {
  EXPECT_EQ(leak_order(kVoc), (std::vector<uint16_t>{1, 0, 2, 3}));
  EXPECT_EQ(leak_order({"a", "b"}), (std::vector<uint16_t>{0, 1}));
}

TEST(FindLeaksTest, ImagesLeakIntoTheFirstSplitTheyShareNothingWith) {
  // 0, 1: a group in train and val; 2, 3, 4: in train, val and test; 5, 6:
  // in val and test; 7, 8: both in train (no leak); 9: alone in test.
  const std::vector<ImageSplits> splits = {{kTrain, kTrainval},
                                           {kTrainval, kVal},
                                           {kTrain, kTrainval},
                                           {kTrainval, kVal},
                                           {kTest},
                                           {kVal, kTrainval},
                                           {kTest},
                                           {kTrain, kTrainval},
                                           {kTrain, kTrainval},
                                           {kTest}};
  const Groups groups = {0, 0, 2, 2, 2, 5, 5, 7, 7, 9};
  std::vector<bool> leaking;
  std::vector<LeakKind> kinds =
      find_leaks(groups, splits, leak_order(kVoc), kVoc.size(), &leaking);
  ASSERT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds[0].into, kTrain);
  EXPECT_EQ(kinds[0].from, (std::vector<uint16_t>{kTest, kVal}));
  EXPECT_EQ(kinds[0].images, 3u);
  EXPECT_EQ(leak_note(kinds[0], kVoc),
            "3 images of test and val have a copy in train");
  // Without train, the pair 5, 6 leaks into test, the first listed; the
  // image in val is in trainval too.
  EXPECT_EQ(kinds[1].into, kTest);
  EXPECT_EQ(kinds[1].from, (std::vector<uint16_t>{kTrainval, kVal}));
  EXPECT_EQ(leak_note(kinds[1], kVoc),
            "1 image of trainval and val has a copy in test");
  EXPECT_EQ(leaking, (std::vector<bool>{false, true, false, true, true, true,
                                        false, false, false, false}));
}

TEST(FindLeaksTest, ImagesInNoListOrInListsThatOverlapDoNotLeak) {
  const std::vector<std::string> names = {"train", "trainval", "val"};
  // A copy in train and one in trainval, which overlaps train; a copy in
  // train and one in no list at all.
  const std::vector<ImageSplits> splits = {{0, 1}, {1}, {0, 1}, {}, {1, 2}};
  const Groups groups = {0, 0, 2, 2, 4};
  std::vector<bool> leaking;
  EXPECT_TRUE(
      find_leaks(groups, splits, leak_order(names), names.size(), &leaking)
          .empty());
  EXPECT_EQ(leaking, std::vector<bool>(5, false));
}

TEST(LeakNoteTest, ListsThreeSplitsWithCommas) {
  const std::vector<std::string> names = {"train", "val", "test", "extra"};
  EXPECT_EQ(leak_note(LeakKind{0, {1, 2, 3}, 8}, names),
            "8 images of val, test and extra have a copy in train");
}

}  // namespace
}  // namespace annosift
