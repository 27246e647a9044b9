#include "pool/ordered_pool.h"

#include <system_error>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace annosift {
namespace {

using Slots = std::vector<std::unique_ptr<PoolSlot>>;

// The state the finisher and the workers share. Entry i lives in
// slots[i % slots.size()]. A slot is not guarded by `mu` but owned in
// turn: handed out (`next` passes it), it belongs to the worker that
// prepares it until that worker marks it ready; then to the finisher,
// until the finisher has finished it (`finished` passes it) and it may be
// handed out again. Every hand-over happens under `mu`.
struct SharedRun {
  SharedRun(OrderedWork& work, size_t window) : ready(window, false) {
    for (size_t k = 0; k < window; ++k) slots.push_back(work.new_slot());
  }
  PoolSlot* slot(size_t i) const { return slots[i % slots.size()].get(); }

  Slots slots;  // fixed once made

  Mutex mu;
  CondVar slot_freed{&mu};   // a worker may go on
  CondVar entry_ready{&mu};  // the entry being waited for is ready
  std::vector<bool> ready GUARDED_BY(mu);  // per slot: prepared, not finished
  size_t next GUARDED_BY(mu) = 0;          // the next entry to hand out
  size_t finished GUARDED_BY(mu) = 0;      // entries finished so far
  bool stop GUARDED_BY(mu) = false;        // the workers are to end
};

class Pool {
 public:
  Pool(OrderedWork& work, size_t count) : work_(work), count_(count) {}

  size_t failed_index() const { return failed_index_; }

  Status run_alone() {
    Slots slot;
    slot.push_back(work_.new_slot());
    return run_alone_from(0, 0, slot);
  }

  // Threads that cannot be made (a limit on processes or memory) mean
  // fewer workers; with none at all, this thread does everything.
  Status run_with(unsigned workers, size_t window, bool ahead) {
    SharedRun run(work_, window);
    // Made here, so that memory running out meets this thread, not a
    // worker's.
    std::vector<std::unique_ptr<PoolScratch>> scratches;
    for (unsigned t = 0; t < workers; ++t) {
      scratches.push_back(work_.new_scratch());
    }
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned t = 0; t < workers; ++t) {
      try {
        threads.emplace_back([this, &run, ahead, scratch = scratches[t].get()] {
          work_ahead(&run, scratch, ahead);
        });
      } catch (const std::system_error&) {
        break;
      }
    }
    if (threads.empty()) return run_alone();
    return finish_in_order(&run, &threads);
  }

 private:
  // Takes, prepares and finishes entries `first` to the last one on this
  // thread, one at a time. Entries `first` to `taken` - 1 have been taken
  // already, into `slots` (entry i in slot i % slots.size()), and are
  // prepared again; the later ones are taken here, each in its slot.
  Status run_alone_from(size_t first, size_t taken, Slots& slots) {
    const std::unique_ptr<PoolScratch> scratch = work_.new_scratch();
    for (size_t i = first; i < count_; ++i) {
      PoolSlot* slot = slots[i % slots.size()].get();
      bool named = true;
      Status s = work_.cancelled() ? Status::Cancelled() : Status();
      if (s.ok() && i >= taken) {
        s = work_.take(i, slot);
        named = s.ok();
      }
      if (s.ok()) {
        if (named) work_.prepare(i, slot, scratch.get(), false);
        s = work_.finish(i, slot);
      }
      if (!s.ok()) {
        failed_index_ = i + 1;
        return s;
      }
    }
    return Status();
  }

  // A worker's loop: takes the next entry while the window has room
  // (entries are taken in order, so under the lock), prepares it outside
  // the lock and hands it to the finisher.
  void work_ahead(SharedRun* run, PoolScratch* scratch, bool ahead)
      EXCLUDES(run->mu) {
    const size_t window = run->slots.size();
    run->mu.Lock();
    for (;;) {
      while (!run->stop && run->next < count_ &&
             run->next >= run->finished + window) {
        run->slot_freed.Wait();
      }
      if (run->stop || run->next >= count_) break;
      const size_t i = run->next++;
      PoolSlot* slot = run->slot(i);
      const bool named = work_.take(i, slot).ok();
      run->mu.Unlock();
      if (named) work_.prepare(i, slot, scratch, ahead);
      run->mu.Lock();
      run->ready[i % window] = true;
      if (i == run->finished) run->entry_ready.Signal();
    }
    run->mu.Unlock();
  }

  // The finisher's loop: finishes the entries in order as the workers make
  // them ready, then stops and joins the workers and, after a failure,
  // takes back what was made visible ahead and not confirmed. Hands the
  // rest of the run to this thread alone when preparing an entry ran out
  // of a resource.
  Status finish_in_order(SharedRun* run, std::vector<std::thread>* threads)
      EXCLUDES(run->mu) {
    const size_t window = run->slots.size();
    Status s;
    size_t i = 0;
    for (; i < count_; ++i) {
      PoolSlot* slot = run->slot(i);
      size_t taken = 0;
      {
        MutexLock lock(&run->mu);
        while (!run->ready[i % window]) run->entry_ready.Wait();
        if (work_.ran_out(*slot)) {
          run->stop = true;
          taken = run->next;
          run->slot_freed.SignalAll();
        }
      }
      if (taken > 0) {
        for (std::thread& t : *threads) t.join();
        for (size_t k = i + 1; k < taken; ++k) {
          work_.withdraw(run->slot(k), true);
        }
        return run_alone_from(i, taken, run->slots);
      }
      s = work_.cancelled() ? Status::Cancelled() : work_.finish(i, slot);
      if (!s.ok()) {
        failed_index_ = i + 1;
        break;
      }
      MutexLock lock(&run->mu);
      run->ready[i % window] = false;
      run->finished = i + 1;
      run->slot_freed.Signal();
    }
    size_t handed_out = 0;
    {
      MutexLock lock(&run->mu);
      run->stop = true;
      handed_out = run->next;
      run->slot_freed.SignalAll();
    }
    for (std::thread& t : *threads) t.join();
    if (!s.ok()) {
      // Entries i .. handed_out-1 were handed out and are all prepared now
      // (the failed entry's slot was not handed out again). What finish()
      // made visible for entry i is confirmed and stays; what it did not
      // reach, as when the run was cancelled before entry i, goes.
      for (size_t k = i; k < handed_out; ++k) {
        work_.withdraw(run->slot(k), false);
      }
    }
    return s;
  }

  OrderedWork& work_;
  const size_t count_;
  size_t failed_index_ = 0;
};

}  // namespace

Status run_ordered(OrderedWork& work, size_t count, unsigned workers,
                   size_t window, bool ahead, size_t* failed_index) {
  Pool pool(work, count);
  const Status s =
      workers == 0 ? pool.run_alone() : pool.run_with(workers, window, ahead);
  *failed_index = pool.failed_index();
  return s;
}

}  // namespace annosift
