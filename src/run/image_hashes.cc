/*
 * Hashes the images of a run's entries before the run takes the entries themselves, then turns the
 * hashes into the choice of which copies to drop. hash_images_ahead() walks the name list in
 * batches, pairs each stem with its image and lets several threads fill one slot per entry.
 * keeper_of() packs the hashed slots, has them grouped and maps the groups back to entry indices.
 * Both use one ImagesAhead indexed in listing order, so it must be filled completely before
 * keeper_of() reads it.
 */
#include "run/image_hashes.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "duplicates/leaks.h"
#include "duplicates/picture_hash.h"
#include "fs/path.h"
#include "image/image_copy.h"
#include "run/pipeline.h"

namespace annosift {
namespace {

// Entries read from the listing and hashed at a time: few enough that
// their names stay small, many enough that the threads start seldom.
constexpr size_t kBatch = 4096;

// Each split's position in leak_order().
std::vector<uint32_t> split_ranks(const SplitMembership& splits) {
  // leak_order() gives the split at each position, and the loop inverts that: an order of {2, 0,
  // 1} gives the ranks {1, 2, 0}.
  const std::vector<uint16_t> order = leak_order(splits.names);
  std::vector<uint32_t> rank(splits.names.size());
  for (uint32_t p = 0; p < order.size(); p++) rank[order[p]] = p;
  return rank;
}

// Each entry's rank for being kept: that of the first of its splits.
void rank_entries(const SplitMembership& splits,
                  const std::vector<uint32_t>& rank,
                  const std::vector<std::string>& stems, size_t start,
                  std::vector<uint32_t>* preference) {
  for (size_t k = 0; k < stems.size(); k++) {
    // Starts one past the last rank, so an entry in no split comes after those in one. With three
    // splits, an entry in the splits ranked 2 and 0 gets 0, and one in none gets 3.
    uint32_t best = static_cast<uint32_t>(splits.names.size());
    const auto found = splits.of_stem.find(stems[k]);
    if (found != splits.of_stem.end()) {
      for (uint16_t split : found->second) best = std::min(best, rank[split]);
    }
    (*preference)[start + k] = best;
  }
}

}  // namespace

void hash_image_bytes(std::string_view bytes, DuplicateSearch search,
                      const uint64_t* perceptual, ImageHashes* hashes) {
  *hashes = ImageHashes();
  hashes->exact = exact_hash(bytes);
  hashes->hashed = true;
  if (search.kind != DuplicateSearch::Kind::kNear) return;
  if (perceptual != nullptr) {
    hashes->perceptual = *perceptual;
    hashes->pictured = true;
  } else {
    // When this returns false, pictured stays false and the perceptual value must not be compared;
    // the exact hash still counts.
    hashes->pictured = perceptual_hash_of_image(bytes, &hashes->perceptual);
  }
}

Status hash_image_file(Disk& disk, const std::string& path,
                       DuplicateSearch search, std::string* bytes,
                       ImageHashes* hashes) {
  *hashes = ImageHashes();
  int fd = -1;
  struct stat st;
  Status s = open_image(disk, path, &fd, &st);
  if (s.ok()) s = read_image(disk, fd, st, path, bytes);
  // Closes before the status is looked at, so a failed read does not leak the descriptor; -1 means
  // that none was opened.
  if (fd >= 0) disk.Close(fd);
  if (!s.ok()) return s;
  hash_image_bytes(*bytes, search, nullptr, hashes);
  return Status();
}

Status hash_images_ahead(Disk& disk, const DatasetReader& reader,
                         const std::string& jpg_in_dir, NameList* names,
                         DuplicateSearch search, int threads,
                         const SplitMembership* splits,
                         const std::atomic<bool>* cancelled,
                         ImagesAhead* ahead) {
  const size_t n = names->size();
  // Sized up front: the threads write to distinct elements without a lock, which holds only while
  // the vector never reallocates.
  ahead->hashes.assign(n, ImageHashes());
  ahead->preference.assign(n, 0);
  std::vector<std::string> listed(std::min(n, kBatch));
  std::vector<std::string> stems(listed.size());
  const std::vector<uint32_t> rank =
      splits != nullptr ? split_ranks(*splits) : std::vector<uint32_t>();
  for (size_t start = 0; start < n; start += kBatch) {
    // Looked at once per batch, so a cancel takes effect after the batch in hand. This return,
    // like the failing ones below, leaves the list where it stands, not rewound.
    if (cancelled != nullptr && cancelled->load()) return Status::Cancelled();
    const size_t count = std::min(kBatch, n - start);
    listed.resize(count);
    stems.resize(count);
    for (size_t k = 0; k < count; k++) {
      Status s = names->next(&listed[k]);
      if (!s.ok()) return s;
      stems[k] = reader.stem_of(listed[k]);
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> out_of_memory_met{false};
    const auto hash_some = [&] {
      try {
        std::string bytes;
        // fetch_add gives each index to exactly one thread; a thread stops at the first index at
        // or past count.
        for (size_t k; (k = next.fetch_add(1)) < count;) {
          const std::string image = reader.pair_image(stems[k]);
          if (image.empty()) continue;
          // An image that cannot be read fails its entry in its turn.
          const Status s =
              hash_image_file(disk, path_join(jpg_in_dir, image), search,
                              &bytes, &ahead->hashes[start + k]);
          if (!s.ok()) continue;
        }
      } catch (const std::bad_alloc&) {
        // An exception that left a helper's function would end the process, so it is noted here
        // and reported after the joins.
        out_of_memory_met = true;
      }
    };
    std::vector<std::thread> helpers;
    // The calling thread hashes too: 8 threads mean 7 helpers, and 0 or less counts as 1. A last
    // batch of 3 entries starts at most 3 helpers.
    const size_t more = std::min<size_t>(std::max(threads, 1) - 1, count);
    try {
      for (size_t t = 0; t < more; t++) helpers.emplace_back(hash_some);
    } catch (const std::system_error&) {
      // Fewer threads hash the batch: those that could be started.
    }
    hash_some();
    // The helpers refer to this batch's locals, so they must all be joined before any return or
    // the next batch.
    for (std::thread& helper : helpers) helper.join();
    if (out_of_memory_met) return out_of_memory(jpg_in_dir);
    if (splits != nullptr) {
      rank_entries(*splits, rank, stems, start, &ahead->preference);
    }
  }
  return names->rewind();
}

CopyKeeper keeper_of(const ImagesAhead& ahead, DuplicateSearch search,
                     int threads) {
  std::vector<uint32_t> entry_of;  // of each image hashed
  std::vector<ExactHash> exact;
  std::vector<uint64_t> perceptual;
  std::vector<bool> pictured;
  for (uint32_t i = 0; i < ahead.hashes.size(); i++) {
    const ImageHashes& h = ahead.hashes[i];
    if (!h.hashed) continue;
    entry_of.push_back(i);
    exact.push_back(h.exact);
    perceptual.push_back(h.perceptual);
    pictured.push_back(h.pictured);
  }
  // A distance of -1 stands for exact copies only, as 0 would be a valid distance for near ones.
  const Groups found = copy_groups(
      exact, perceptual, pictured,
      search.kind == DuplicateSearch::Kind::kNear ? search.distance : -1,
      threads);
  Groups groups(ahead.hashes.size());
  for (uint32_t i = 0; i < groups.size(); i++) groups[i] = i;
  // The groups found index the packed arrays, so both sides go through entry_of. With entries 0, 2
  // and 5 hashed and found = {0, 1, 0}, entry 5 joins entry 0, while 2 and the unhashed entries
  // stay alone.
  for (uint32_t k = 0; k < found.size(); k++) {
    groups[entry_of[k]] = entry_of[found[k]];
  }
  return CopyKeeper(groups, ahead.preference);
}

}  // namespace annosift
