#pragma once

#include <cstddef>
#include <memory>

#include "base/status.h"

namespace annosift {

// One entry's state while the pool holds it; the work makes one per slot
// and reuses it from entry to entry.
class PoolSlot {
 public:
  virtual ~PoolSlot() = default;
};

// What one thread keeps for preparing entries, reused from entry to
// entry.
class PoolScratch {
 public:
  virtual ~PoolScratch() = default;
};

// What an ordered pool drives: entries numbered from 0, taken in order,
// prepared on any thread and finished in order on the calling thread.
class OrderedWork {
 public:
  virtual ~OrderedWork() = default;

  // A slot per entry held at once, and a scratch per thread that
  // prepares; both made on the calling thread, before the workers start.
  virtual std::unique_ptr<PoolSlot> new_slot() = 0;
  virtual std::unique_ptr<PoolScratch> new_scratch() = 0;
  // Takes entry `i` into `slot`; called for 0, 1, 2, ... in turn, never
  // at once. A failure is the entry's: finish() is then still called for
  // it in its turn (with workers), or the run ends there (alone).
  virtual Status take(size_t i, PoolSlot* slot) = 0;
  // Prepares the taken entry `i` in `slot` with the thread's `scratch`;
  // with `ahead`, on a worker, ahead of its turn. Safe to call on several
  // threads at once, each with a slot and a scratch of its own.
  virtual void prepare(size_t i, PoolSlot* slot, PoolScratch* scratch,
                       bool ahead) = 0;
  // Whether preparing `slot` ran out of something the entries held ahead
  // may be holding (space, descriptors, memory): the pool then stops its
  // workers and goes on alone from that entry.
  virtual bool ran_out(const PoolSlot& slot) const = 0;
  // Makes entry `i` visible, in its turn, on the calling thread. A failure
  // ends the run.
  virtual Status finish(size_t i, PoolSlot* slot) = 0;
  // Takes back what preparing `slot` ahead made visible and finish() did
  // not confirm; with `discard`, also drops what it prepared.
  virtual void withdraw(PoolSlot* slot, bool discard) = 0;
  // Whether the run is to stop before its next entry.
  virtual bool cancelled() const = 0;
};

// Takes, prepares and finishes `count` entries of `work` in order: on this
// thread alone when `workers` is 0, otherwise with that many threads (as
// many as can be made; with none, alone) preparing entries ahead, at most
// `window` (>= workers) held at once. To every observer but the timing,
// the result is that of the run alone, as docs/design.md argues
// ("Why workers give the result of one thread"). Returns the failure that
// ended the run (Status::Cancelled() when `work` was cancelled) and sets
// `*failed_index` to the entry's number from 1, or 0 when none failed.
Status run_ordered(OrderedWork& work, size_t count, unsigned workers,
                   size_t window, bool ahead, size_t* failed_index);

}  // namespace annosift
