/*
 * Tests the plan parser on good and bad text, then the dealing of units on made-up data. The
 * parser cases pin the exact error messages. The dealing tests check proportions within
 * tolerances, repeatability for a seed, and an exact outcome for fixed input, so a change to the
 * generator, the shuffle or the tie-breaking shows up here.
 */
#include "duplicates/split.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace annosift {
namespace {

TEST(ParseSplitSpecTest, ReadsSharesAndSeed) {
  SplitPlan plan;
  std::string error;
  ASSERT_TRUE(parse_split_plan("train=0.8,val=0.1,test=0.1", &plan, &error))
      << error;
  ASSERT_EQ(plan.shares.size(), 3u);
  EXPECT_EQ(plan.shares[0].name, "train");
  EXPECT_DOUBLE_EQ(plan.shares[0].fraction, 0.8);
  EXPECT_EQ(plan.shares[2].name, "test");
  EXPECT_EQ(plan.seed, 0u);
  // Reuses the filled plan: the second parse must replace its shares, not add to them. The seed is
  // 2^64 - 1, the largest that fits.
  ASSERT_TRUE(parse_split_plan("a_1=.5,B-2=0.5:seed=18446744073709551615",
                               &plan, &error))
      << error;
  EXPECT_EQ(plan.shares[1].name, "B-2");
  EXPECT_EQ(plan.seed, 18446744073709551615ull);
}

TEST(ParseSplitSpecTest, RefusesWhatIsWrongAndSaysWhat) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each text reaches a different refusal. The repeated name is reported although its fractions
  // add up to 1, and "1e-1" is refused for its form although its value lies between 0 and 1. The
  // last too-large seed is 2^64, one past the limit.
  const Case cases[] = {
      {"train=0.8,val=0.1", "the fractions add up to 0.9, not 1"},
      {"train=1", "give at least two splits"},
      {"train=0.5,train=0.5", "the split train is given twice"},
      {"train=0.5,val=-0.5",
       "the fraction of val is not a decimal number "
       "from 0 to 1"},
      {"train=1.5,val=0",
       "the fraction of train is not a decimal number "
       "from 0 to 1"},
      {"train=0.5,val=1e-1",
       "the fraction of val is not a decimal number "
       "from 0 to 1"},
      {"train=0.5,val=",
       "the fraction of val is not a decimal number "
       "from 0 to 1"},
      {"train=0.5,val=.",
       "the fraction of val is not a decimal number "
       "from 0 to 1"},
      {"train=0.5,,val=0.5",
       "expected NAME=FRACTION (a name of letters, "
       "digits, '_' and '-'), not ''"},
      {"tr/ain=0.5,val=0.5",
       "expected NAME=FRACTION (a name of letters, "
       "digits, '_' and '-'), not 'tr/ain=0.5'"},
      {"train=0.5,val=0.5:sead=1", "expected seed=N after ':', not 'sead=1'"},
      {"train=0.5,val=0.5:seed=",
       "the seed '' is not a whole number from 0 "
       "to 18446744073709551615"},
      {"train=0.5,val=0.5:seed=18446744073709551616",
       "the seed '18446744073709551616' is not a whole number from 0 to "
       "18446744073709551615"},
      {"train=0.5,val=0.5:seed=1x",
       "the seed '1x' is not a whole number "
       "from 0 to 18446744073709551615"},
  };
  for (const Case& c : cases) {
    SplitPlan plan;
    // A value other than the default, so that a plan reset on failure would be noticed.
    plan.seed = 42;
    std::string error;
    EXPECT_FALSE(parse_split_plan(c.text, &plan, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(plan.seed, 42u) << c.text;
    EXPECT_TRUE(plan.shares.empty()) << c.text;
  }
}

// `n` units: one in ten a group of 2 to 4 images; each image holds label
// 0 (common), label 1 (one in five) or label 2 (one in fifty), and a unit
// holds its images' labels.
std::vector<SplitUnit> mixed_units(uint32_t n) {
  // Everything follows from the unit's number, so the data is the same on each run. Unit 10 has 2
  // + 10 % 3 = 3 images, all with label 0. Unit 11 has one image with label 1 and, as 11 % 4 is 3,
  // label 2 as well.
  std::vector<SplitUnit> units(n);
  for (uint32_t u = 0; u < n; u++) {
    units[u].images = u % 10 == 0 ? 2 + u % 3 : 1;
    uint32_t label = u % 50 == 7 ? 2 : u % 5 == 1 ? 1 : 0;
    units[u].labels.push_back({label, units[u].images});
    // Such units have odd numbers and so hold a single image, which keeps the count of 1 within
    // the unit's images.
    if (u % 4 == 3) units[u].labels.push_back({(label + 1) % 3, 1});
  }
  return units;
}

TEST(AssignSplitsTest, SpreadsImagesAndEveryLabelInProportion) {
  const std::vector<SplitUnit> units = mixed_units(5000);
  const std::vector<double> fractions = {0.8, 0.1, 0.1};
  std::vector<uint32_t> split = assign_splits(units, 3, fractions, 1);
  ASSERT_EQ(split.size(), units.size());
  std::vector<double> images(3), total_images(1);
  std::map<uint32_t, std::vector<double>> label_images;
  double all = 0;
  for (size_t u = 0; u < units.size(); u++) {
    ASSERT_LT(split[u], 3u);
    // Weighs each unit by its images, since the fractions are shares of images and not of units.
    images[split[u]] += units[u].images;
    all += units[u].images;
    for (auto [label, n] : units[u].labels) {
      label_images[label].resize(3);
      label_images[label][split[u]] += n;
    }
  }
  for (size_t s = 0; s < 3; s++) {
    EXPECT_NEAR(images[s] / all, fractions[s], 0.01) << "split " << s;
    for (auto& [label, per_split] : label_images) {
      double total = per_split[0] + per_split[1] + per_split[2];
      // A wider tolerance than for images: a label has fewer images, so one unit shifts its share
      // further.
      EXPECT_NEAR(per_split[s] / total, fractions[s], 0.03)
          << "label " << label << ", split " << s;
    }
  }
}

TEST(AssignSplitsTest, TheSeedFixesTheSplitAndAnotherSeedChangesIt) {
  const std::vector<SplitUnit> units = mixed_units(300);
  const std::vector<double> fractions = {0.7, 0.3};
  // Compares the whole assignment, unit by unit; two seeds may well give equal totals and still
  // differ here.
  std::vector<uint32_t> a = assign_splits(units, 3, fractions, 7);
  EXPECT_EQ(assign_splits(units, 3, fractions, 7), a);
  EXPECT_NE(assign_splits(units, 3, fractions, 8), a);
  // The values themselves, as on any machine: the generator and shuffle are
  // the function's own, not the standard library's.
  std::vector<uint32_t> second_among_first_forty;
  for (uint32_t u = 0; u < 40; u++) {
    if (a[u] == 1) second_among_first_forty.push_back(u);
  }
  EXPECT_EQ(second_among_first_forty,
            (std::vector<uint32_t>{3, 13, 14, 15, 16, 26, 30, 34, 36, 37}));
}

TEST(AssignSplitsTest, UnitsWithoutLabelsAndARareLabelStillSpread) {
  // Ten units with the rare label among ninety without any: the rare one
  // goes 5 / 5, the others fill the images.
  std::vector<SplitUnit> units(100);
  // Units 0, 10, 20 and so on up to 90 hold label 0, one image each.
  for (uint32_t u = 0; u < 10; u++) units[u * 10].labels = {{0, 1}};
  std::vector<uint32_t> split = assign_splits(units, 1, {{0.5, 0.5}}, 3);
  int rare_in_first = 0, in_first = 0;
  for (uint32_t u = 0; u < 100; u++) {
    in_first += split[u] == 0;
    if (u % 10 == 0) rare_in_first += split[u] == 0;
  }
  // Each split lacks 5 of the label at first. The first unit goes to split 0 on the tie, the next
  // to split 1, which then lacks more, and so on in turn. Both splits then lack 45 images, which
  // the 90 unlabelled units fill.
  EXPECT_EQ(rare_in_first, 5);
  EXPECT_EQ(in_first, 50);
}

}  // namespace
}  // namespace annosift
