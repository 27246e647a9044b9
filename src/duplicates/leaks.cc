/*
 * Finds images that have copies in a separate split, and words the result. Which splits overlap is
 * worked out over all images before any group is visited, since one shared image anywhere rules a
 * pair out. Each group then gets at most one target split, and its members are counted against
 * that target. Split numbers index the tables directly, so they must lie below split_count.
 */
#include "duplicates/leaks.h"

#include <algorithm>

namespace annosift {

// Two passes keep the listed order among the rest: {test, train, trainval, val} gives {1, 0, 2,
// 3}.
std::vector<uint16_t> leak_order(const std::vector<std::string>& split_names) {
  std::vector<uint16_t> order;
  for (size_t s = 0; s < split_names.size(); s++) {
    if (split_names[s] == "train") order.push_back(static_cast<uint16_t>(s));
  }
  for (size_t s = 0; s < split_names.size(); s++) {
    if (split_names[s] != "train") order.push_back(static_cast<uint16_t>(s));
  }
  return order;
}

std::vector<LeakKind> find_leaks(const Groups& groups,
                                 const std::vector<ImageSplits>& splits,
                                 const std::vector<uint16_t>& order,
                                 size_t split_count,
                                 std::vector<bool>* leaking) {
  const size_t n = groups.size();
  // shared[a * split_count + b]: some image is in both a and b.
  std::vector<bool> shared(split_count * split_count, false);
  // Here a and b may be equal, so a split that holds an image also shares with itself and is never
  // taken as separate from itself below.
  for (const ImageSplits& in : splits) {
    for (uint16_t a : in) {
      for (uint16_t b : in) shared[a * split_count + b] = true;
    }
  }
  std::vector<size_t> rank(split_count, split_count);
  for (size_t r = 0; r < order.size(); r++) rank[order[r]] = r;
  // The members of each group, under its first image.
  std::vector<std::vector<uint32_t>> members(n);
  for (uint32_t i = 0; i < n; i++) members[groups[i]].push_back(i);
  if (leaking != nullptr) leaking->assign(n, false);
  std::vector<uint64_t> images(split_count, 0);
  std::vector<std::vector<bool>> from(split_count,
                                      std::vector<bool>(split_count, false));
  std::vector<bool> in_group(split_count);
  for (const std::vector<uint32_t>& group : members) {
    if (group.size() < 2) continue;
    std::fill(in_group.begin(), in_group.end(), false);
    for (uint32_t i : group) {
      for (uint16_t s : splits[i]) in_group[s] = true;
    }
    // The group's first split, by rank, that shares no image with another
    // of its splits.
    size_t into = split_count;
    // Splits come by index, not rank, so a later one replaces the choice only if it ranks strictly
    // better. With test, train and val ranked 1, 0 and 3, test is taken first, then train replaces
    // it.
    for (size_t a = 0; a < split_count; a++) {
      if (!in_group[a] || (into < split_count && rank[a] >= rank[into]))
        continue;
      for (size_t b = 0; b < split_count; b++) {
        if (in_group[b] && !shared[a * split_count + b]) {
          into = a;
          break;
        }
      }
    }
    // All splits of this group overlap one another, or it has fewer than two.
    if (into == split_count) continue;
    for (uint32_t i : group) {
      const ImageSplits& in = splits[i];
      if (std::find(in.begin(), in.end(), into) != in.end()) continue;
      bool leaks = false;
      // An image counts once however many of its splits are separate from the target, but each
      // such split is listed as a source.
      for (uint16_t s : in) {
        if (!shared[into * split_count + s]) {
          from[into][s] = true;
          leaks = true;
        }
      }
      if (leaks) {
        images[into]++;
        if (leaking != nullptr) (*leaking)[i] = true;
      }
    }
  }
  std::vector<LeakKind> kinds;
  // Going through the ranking puts the kinds in its order, while the sources inside each kind rise
  // by index.
  for (uint16_t into : order) {
    if (images[into] == 0) continue;
    LeakKind kind{into, {}, images[into]};
    for (size_t s = 0; s < split_count; s++) {
      if (from[into][s]) kind.from.push_back(static_cast<uint16_t>(s));
    }
    kinds.push_back(std::move(kind));
  }
  return kinds;
}

std::string leak_note(const LeakKind& kind,
                      const std::vector<std::string>& split_names) {
  std::string from;
  for (size_t k = 0; k < kind.from.size(); k++) {
    // The last name follows "and", the others a comma: "val, test and extra".
    if (k > 0) from += k + 1 == kind.from.size() ? " and " : ", ";
    from += split_names[kind.from[k]];
  }
  const bool one = kind.images == 1;
  return std::to_string(kind.images) + (one ? " image of " : " images of ") +
         from + (one ? " has a copy in " : " have a copy in ") +
         split_names[kind.into];
}

}  // namespace annosift
