#include "duplicates/groups.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

#include "duplicates/perceptual_hash.h"

namespace annosift {
namespace {

// Sets of positions joined pairwise, by any number of threads at once;
// each set's root is its smallest position, so a set names itself by its
// first image. A root is only ever linked below a smaller root, by a
// compare-and-swap that fails if it stopped being a root meanwhile; the
// halving of paths only ever points a position further up its own set.
class Sets {
 public:
  explicit Sets(size_t n) : parent_(n) {
    for (uint32_t a = 0; a < n; a++)
      parent_[a].store(a, std::memory_order_relaxed);
  }
  uint32_t find(uint32_t a) {
    for (;;) {
      uint32_t p = parent_[a].load(std::memory_order_acquire);
      if (p == a) return a;
      uint32_t g = parent_[p].load(std::memory_order_acquire);
      if (g != p)
        parent_[a].compare_exchange_weak(p, g, std::memory_order_acq_rel);
      a = g;
    }
  }
  void join(uint32_t a, uint32_t b) {
    for (;;) {
      a = find(a);
      b = find(b);
      if (a == b) return;
      if (a > b) std::swap(a, b);
      uint32_t expected = b;
      if (parent_[b].compare_exchange_strong(expected, a,
                                             std::memory_order_acq_rel))
        return;
    }
  }
  Groups roots() {
    Groups roots(parent_.size());
    for (uint32_t a = 0; a < parent_.size(); a++) roots[a] = find(a);
    return roots;
  }

 private:
  std::vector<std::atomic<uint32_t>> parent_;
};

// The positions 0..n-1 ordered by `key`, ties by position.
template <typename Key>
std::vector<uint32_t> order_by(std::span<const Key> keys) {
  std::vector<uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), uint32_t{0});
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
  });
  return order;
}

// The near search among distinct hashes (multi-index hashing, joined bucket
// by bucket). The 64 bits are cut into m chunks; two hashes within D bits
// differ by at most r = D / m bits in at least one chunk (else they would
// differ by at least m (r + 1) > D bits). So for each chunk the hashes are
// sorted into buckets by that chunk, and every bucket is compared with
// itself and with each bucket whose chunk differs from it by 1 to r bits:
// every near pair is met in some chunk, and each pair compared is checked
// on all 64 bits. The buckets are visited in order of their chunk, so each
// pattern of flipped bits walks the bucket array in two ordered streams,
// which the cache serves well. The cost per chunk is the patterns times
// the buckets and the pairs they hold, about n^2 / 2^b for b bits of
// chunk; m is the cheapest by that estimate, for chunks of at most
// kMaxChunkBits bits (a table of 2^b offsets).
constexpr int kMaxChunkBits = 22;
// Fewer distinct hashes than this are compared pair by pair.
constexpr size_t kPairwiseBelow = 1024;

// C(n, 0) + ... + C(n, r): the patterns of at most r flipped bits.
double patterns_within(int n, int r) {
  double total = 0, term = 1;
  for (int i = 0; i <= r && i <= n; i++) {
    total += term;
    term = term * (n - i) / (i + 1);
  }
  return total;
}

struct Chunk {
  int shift;
  int bits;
};

std::vector<Chunk> cut_into(int m) {
  std::vector<Chunk> chunks;
  int shift = 0;
  for (int k = 0; k < m; k++) {
    int bits = 64 / m + (k < 64 % m ? 1 : 0);
    chunks.push_back({shift, bits});
    shift += bits;
  }
  return chunks;
}

double search_cost(int m, size_t n, int max_distance) {
  int r = max_distance / m;
  double cost = 0;
  for (const Chunk& c : cut_into(m)) {
    double buckets = std::ldexp(1.0, c.bits);
    double visited = std::min<double>(n, buckets);
    double pairs = double(n) * double(n) / buckets;
    cost += buckets + patterns_within(c.bits, r) * (visited + pairs);
  }
  return cost;
}

int cheapest_chunk_count(size_t n, int max_distance) {
  int best = 0;
  double best_cost = std::numeric_limits<double>::infinity();
  for (int m = (64 + kMaxChunkBits - 1) / kMaxChunkBits; m <= 16; m++) {
    double cost = search_cost(m, n, max_distance);
    if (cost < best_cost) {
      best = m;
      best_cost = cost;
    }
  }
  return best;
}

void join_near_pairwise(std::span<const uint64_t> values, int max_distance,
                        Sets* sets) {
  for (uint32_t a = 0; a < values.size(); a++) {
    for (uint32_t b = a + 1; b < values.size(); b++) {
      if (hash_distance(values[a], values[b]) <= max_distance) sets->join(a, b);
    }
  }
}

// Every pattern of `bits` bits with 1 to `r` bits set, fewest first.
std::vector<uint32_t> flip_patterns(int bits, int r) {
  std::vector<uint32_t> patterns;
  std::vector<uint32_t> last{0};
  for (int k = 1; k <= r; k++) {
    std::vector<uint32_t> next;
    for (uint32_t p : last) {
      // Extend by a bit above the highest set one, so each set arises once.
      int from = p == 0 ? 0 : 32 - __builtin_clz(p);
      for (int bit = from; bit < bits; bit++) next.push_back(p | 1u << bit);
    }
    patterns.insert(patterns.end(), next.begin(), next.end());
    last = std::move(next);
  }
  return patterns;
}

void join_near_in_chunk(std::span<const uint64_t> values, int max_distance,
                        Chunk chunk, int r, int threads, Sets* sets) {
  const uint32_t mask = (uint32_t{1} << chunk.bits) - 1;
  auto key = [&](uint64_t h) { return uint32_t(h >> chunk.shift) & mask; };
  // Counting sort by the chunk. Once sorted, start[v] is where bucket v
  // ends and bucket v + 1 begins: bucket v is sorted[begin(v), start[v]).
  std::vector<uint32_t> start(size_t{mask} + 1, 0);
  for (uint64_t h : values) start[key(h)]++;
  std::exclusive_scan(start.begin(), start.end(), start.begin(), uint32_t{0});
  std::vector<uint64_t> sorted(values.size());
  std::vector<uint32_t> position(values.size());
  for (uint32_t i = 0; i < values.size(); i++) {
    uint32_t at = start[key(values[i])]++;
    sorted[at] = values[i];
    position[at] = i;
  }
  auto begin = [&](uint32_t v) { return v == 0 ? 0 : start[v - 1]; };
  auto compare = [&](uint32_t a_begin, uint32_t a_end, uint32_t b_begin,
                     uint32_t b_end) {
    for (uint32_t a = a_begin; a < a_end; a++) {
      for (uint32_t b = std::max(b_begin, a + 1); b < b_end; b++) {
        if (hash_distance(sorted[a], sorted[b]) <= max_distance)
          sets->join(position[a], position[b]);
      }
    }
  };
  // Task 0: each bucket that holds a hash with itself; task t > 0: each
  // such bucket with the one pattern t away. The buckets are walked in
  // order; the threads take the tasks in turn.
  const std::vector<uint32_t> patterns = flip_patterns(chunk.bits, r);
  std::atomic<size_t> next_task{0};
  auto work = [&] {
    for (size_t t; (t = next_task.fetch_add(1)) <= patterns.size();) {
      const uint32_t p = t == 0 ? 0 : patterns[t - 1];
      for (uint32_t at = 0; at < sorted.size(); at = start[key(sorted[at])]) {
        uint32_t v = key(sorted[at]);
        uint32_t w = v ^ p;
        if (p == 0) {
          compare(at, start[v], at, start[v]);
        } else if (w > v && begin(w) != start[w]) {
          compare(at, start[v], begin(w), start[w]);
        }
      }
    }
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < threads; i++) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace

Groups exact_groups(std::span<const ExactHash> hashes) {
  Sets sets(hashes.size());
  std::vector<uint32_t> order = order_by(hashes);
  for (size_t i = 1; i < order.size(); i++) {
    if (hashes[order[i]] == hashes[order[i - 1]])
      sets.join(order[i - 1], order[i]);
  }
  return sets.roots();
}

Groups near_groups(std::span<const uint64_t> hashes, int max_distance,
                   int threads) {
  Sets images(hashes.size());
  // Equal hashes are one group at once; the search runs on distinct ones.
  std::vector<uint64_t> values;
  std::vector<uint32_t> first;  // per distinct hash, an image holding it
  {
    std::vector<uint32_t> order = order_by(hashes);
    for (size_t i = 0; i < order.size(); i++) {
      if (i > 0 && hashes[order[i]] == hashes[order[i - 1]]) {
        images.join(order[i - 1], order[i]);
      } else {
        values.push_back(hashes[order[i]]);
        first.push_back(order[i]);
      }
    }
  }
  if (max_distance > 0 && values.size() > 1) {
    Sets distinct(values.size());
    if (values.size() < kPairwiseBelow) {
      join_near_pairwise(values, max_distance, &distinct);
    } else {
      int m = cheapest_chunk_count(values.size(), max_distance);
      for (Chunk chunk : cut_into(m))
        join_near_in_chunk(values, max_distance, chunk, max_distance / m,
                           std::max(threads, 1), &distinct);
    }
    for (uint32_t i = 0; i < values.size(); i++)
      images.join(first[i], first[distinct.find(i)]);
  }
  return images.roots();
}

}  // namespace annosift
