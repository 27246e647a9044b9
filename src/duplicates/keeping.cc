#include "duplicates/keeping.h"

#include <algorithm>

namespace annosift {

Groups copy_groups(std::span<const ExactHash> exact,
                   std::span<const uint64_t> perceptual,
                   const std::vector<bool>& pictured, int distance,
                   int threads) {
  Groups joined = exact_groups(exact);
  if (distance < 0) return joined;
  // Exact copies hold the same bytes, so each is pictured or none is: the
  // first image of each exact group is searched for them all.
  std::vector<uint32_t> image_of;
  std::vector<uint64_t> hashes;
  for (uint32_t i = 0; i < exact.size(); i++) {
    if (pictured[i] && joined[i] == i) {
      image_of.push_back(i);
      hashes.push_back(perceptual[i]);
    }
  }
  const Groups near = near_groups(hashes, distance, threads);
  // The searched images rise, so a near group's first searched image
  // (near[k]) is its first image, and that of each exact group in it.
  std::vector<uint32_t> first(exact.size());
  for (uint32_t i = 0; i < exact.size(); i++) first[i] = i;
  for (uint32_t k = 0; k < near.size(); k++) {
    first[image_of[k]] = image_of[near[k]];
  }
  for (uint32_t i = 0; i < exact.size(); i++) joined[i] = first[joined[i]];
  return joined;
}

CopyKeeper::CopyKeeper(const Groups& groups,
                       std::span<const uint32_t> preference)
    : groups_(groups),
      always_kept_(groups.size()),
      may_keep_(groups.size()),
      settled_(groups.size()) {
  std::vector<std::vector<uint32_t>> members(groups.size());
  for (uint32_t i = 0; i < groups.size(); i++) members[groups[i]].push_back(i);
  for (std::vector<uint32_t>& m : members) {
    std::stable_sort(m.begin(), m.end(), [&](uint32_t a, uint32_t b) {
      return preference[a] < preference[b];
    });
    uint32_t latest = 0;  // of the images ranked before
    for (size_t p = 0; p < m.size(); p++) {
      always_kept_[m[p]] = p == 0;
      may_keep_[m[p]] = p == 0 || latest < m[p];
      latest = std::max(latest, m[p]);
    }
  }
}

bool CopyKeeper::drops(uint32_t i) const {
  return !always_kept_[i] && (settled_[groups_[i]] || !may_keep_[i]);
}

}  // namespace annosift
