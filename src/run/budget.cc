#include "run/budget.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "output/temporary_registry.h"

namespace annosift {
namespace {

// Descriptors held at once: each entry staged ahead holds its two output
// files; each worker preparing one also holds an input file or two; the
// thread finishing entries briefly holds a duplicate (a close check); the
// export's two threads that create label files beside the run hold one
// each; and a few are kept spare.
constexpr uint64_t kPerStagedEntry = 2;
constexpr uint64_t kPerWorker = 2;
constexpr uint64_t kBesideThePool = 2;
constexpr uint64_t kSpare = 3;

// Named temporaries held at once, where the file system cannot make
// unnamed files: two per staged entry, out of the process's registry
// (kTemporarySlots), less a few kept for the report and the split lists
// staged beside the entries.
constexpr uint64_t kTemporariesPerEntry = 2;
constexpr uint64_t kSpareTemporaries = 8;

// How many descriptors this process has open now.
uint64_t open_descriptors(Disk& disk) {
  uint64_t n = 0;
  if (disk.ListDir("/proc/self/fd", [&n](std::string_view) {
        ++n;
        return true;
      }) != 0) {
    return 16;  // cannot tell: a guess on the safe side
  }
  return n > 1 ? n - 1 : 0;  // the listing's own descriptor
}

}  // namespace

unsigned default_workers() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int cpus = CPU_COUNT(&set);
  return static_cast<unsigned>(cpus < 1 ? 1 : (cpus > 8 ? 8 : cpus));
}

PoolSize fit_pool(Disk& disk, unsigned workers) {
  struct rlimit limit;
  uint64_t room = UINT64_MAX;
  if (disk.GetFileLimit(&limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const uint64_t used = open_descriptors(disk) + kBesideThePool + kSpare;
    room = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
  }
  const uint64_t per_worker = kPerWorker + 2 * kPerStagedEntry;  // two staged
  const uint64_t fitting = room / per_worker;
  if (fitting == 0) return PoolSize();
  if (fitting < workers) workers = static_cast<unsigned>(fitting);
  const uint64_t window_room = std::min<uint64_t>(
      (room - kPerWorker * workers) / kPerStagedEntry,
      (kTemporarySlots - kSpareTemporaries) / kTemporariesPerEntry);
  // Every worker needs a slot of the window to work in.
  if (window_room < workers) workers = static_cast<unsigned>(window_room);
  return {workers, static_cast<size_t>(
                       std::min<uint64_t>(4 * uint64_t{workers}, window_room))};
}

}  // namespace annosift
