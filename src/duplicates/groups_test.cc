#include "duplicates/groups.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "duplicates/perceptual_hash.h"

namespace annosift {
namespace {

TEST(ExactGroupsTest, EqualHashesShareTheirFirstImage) {
  const ExactHash a{1, 2}, b{1, 3}, c{2, 2};
  struct Case {
    std::vector<ExactHash> hashes;
    Groups groups;
  };
  const Case cases[] = {
      {{}, {}},
      {{a}, {0}},
      {{a, b, c}, {0, 1, 2}},
      {{a, b, a, c, b, a}, {0, 1, 0, 3, 1, 0}},
      {{c, c, c}, {0, 0, 0}},
  };
  for (const Case& k : cases) EXPECT_EQ(exact_groups(k.hashes), k.groups);
}

// The groups by comparing every pair: what the search must give.
Groups groups_pair_by_pair(const std::vector<uint64_t>& hashes, int d) {
  Groups group(hashes.size());
  for (size_t i = 0; i < hashes.size(); i++) group[i] = i;
  auto find = [&](uint32_t a) {
    while (group[a] != a) a = group[a];
    return a;
  };
  for (size_t i = 0; i < hashes.size(); i++) {
    for (size_t j = i + 1; j < hashes.size(); j++) {
      if (hash_distance(hashes[i], hashes[j]) <= d) {
        uint32_t a = find(i), b = find(j);
        if (a != b) group[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  for (size_t i = 0; i < hashes.size(); i++) group[i] = find(i);
  return group;
}

// `n` hashes: random ones, and near copies of earlier ones with 0 to
// `flips` bits flipped.
std::vector<uint64_t> hashes_with_near_copies(size_t n, int flips,
                                              uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<uint64_t> hashes;
  while (hashes.size() < n) {
    if (hashes.empty() || random() % 3 != 0) {
      hashes.push_back(random());
      continue;
    }
    uint64_t h = hashes[random() % hashes.size()];
    int k = static_cast<int>(random() % (flips + 1));
    for (int i = 0; i < k; i++) h ^= uint64_t{1} << (random() % 64);
    hashes.push_back(h);
  }
  return hashes;
}

TEST(NearGroupsTest, FindsEveryPairWithinTheDistanceAndNoOther) {
  // Sizes on both sides of where the search takes over from comparing
  // every pair, at distances that cut the hash into 3 to 14 chunks.
  for (size_t n : {size_t{200}, size_t{6000}}) {
    for (int d : {0, 1, 2, 3, 5, 6, 8, 10, 13}) {
      std::vector<uint64_t> hashes = hashes_with_near_copies(n, d + 3, n + d);
      Groups expected = groups_pair_by_pair(hashes, d);
      size_t grouped = 0;
      for (size_t i = 0; i < n; i++) grouped += expected[i] != i;
      ASSERT_GT(grouped, 0u) << "a case without near pairs proves little";
      EXPECT_EQ(near_groups(hashes, d), expected)
          << n << " hashes within " << d;
      EXPECT_EQ(near_groups(hashes, d, 4), expected)
          << n << " hashes within " << d << " on 4 threads";
    }
  }
}

TEST(NearGroupsTest, AChainOfNearPairsIsOneGroup) {
  // Each hash 2 bits from the one before, the ends 8 bits apart.
  const std::vector<uint64_t> chain = {0x0,  0x3,  0xf,
                                       0x3f, 0xff, 0xf0ull << 40};
  EXPECT_EQ(near_groups(chain, 2), (Groups{0, 0, 0, 0, 0, 5}));
  EXPECT_EQ(near_groups(chain, 1), (Groups{0, 1, 2, 3, 4, 5}));
  // Equal hashes are one group even at distance 0; the group names its
  // first image.
  const std::vector<uint64_t> equal = {7, 9, 7, 7, 9};
  EXPECT_EQ(near_groups(equal, 0), (Groups{0, 1, 0, 0, 1}));
  EXPECT_EQ(near_groups(std::vector<uint64_t>{}, 4), Groups{});
}

}  // namespace
}  // namespace annosift
