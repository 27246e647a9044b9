#pragma once

#include <cstddef>

#include "fs/disk.h"

namespace annosift {

// The number of workers that suits this machine: one per available core,
// at most 8.
unsigned default_workers();

// How many workers a parallel run has, and how many entries it may hold
// staged at once (the window, at least `workers`).
struct PoolSize {
  unsigned workers = 0;
  size_t window = 0;
};

// As many of `workers` and as large a window of staged entries as the
// limit on open descriptors (disk.GetFileLimit(), less those open now, as
// /proc/self/fd lists them, or a guess of 16 when it cannot be listed) and
// the registry of named temporaries (kTemporarySlots, for file systems that
// cannot make unnamed files) allow: four entries per worker where they
// can, and never more workers than entries in the window. No workers at
// all when there is no room for even one worker and two staged entries.
PoolSize fit_pool(Disk& disk, unsigned workers);

}  // namespace annosift
