#include "pool/ordered_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace annosift {
namespace {

struct FakeSlot : PoolSlot {
  size_t index = 0;
  bool taken = false;
  bool ran_out = false;
  bool placed = false;  // made visible ahead of its turn
};

struct FakeScratch : PoolScratch {};

// Entries that say what was done to them: the order they were taken and
// finished in, which thread prepared them, what was made visible ahead
// and taken back, and at most how many were held at once.
class FakeWork : public OrderedWork {
 public:
  std::unique_ptr<PoolSlot> new_slot() override {
    return std::make_unique<FakeSlot>();
  }
  std::unique_ptr<PoolScratch> new_scratch() override {
    return std::make_unique<FakeScratch>();
  }
  Status take(size_t i, PoolSlot* slot) override {
    auto* s = static_cast<FakeSlot*>(slot);
    std::lock_guard<std::mutex> lock(mu_);
    taken.push_back(i);
    s->index = i;
    s->taken = i != take_fails_at;
    held_now_ += 1;
    most_held = std::max(most_held, held_now_);
    return s->taken ? Status() : Status::BadContent("list", "cannot read");
  }
  void prepare(size_t i, PoolSlot* slot, PoolScratch* scratch,
               bool ahead) override {
    auto* s = static_cast<FakeSlot*>(slot);
    EXPECT_NE(scratch, nullptr);
    std::lock_guard<std::mutex> lock(mu_);
    EXPECT_EQ(s->index, i);
    ++prepared[i];
    if (std::this_thread::get_id() != owner_) prepared_elsewhere.insert(i);
    s->ran_out = i == runs_out_at && prepared[i] == 1;
    s->placed = ahead && !s->ran_out;
    if (s->placed) visible.insert(i);
  }
  bool ran_out(const PoolSlot& slot) const override {
    return static_cast<const FakeSlot&>(slot).ran_out;
  }
  Status finish(size_t i, PoolSlot* slot) override {
    auto* s = static_cast<FakeSlot*>(slot);
    EXPECT_EQ(std::this_thread::get_id(), owner_);
    std::lock_guard<std::mutex> lock(mu_);
    EXPECT_EQ(s->index, i);
    held_now_ -= 1;
    if (!s->taken) return Status::BadContent("list", "cannot read");
    if (i == finish_fails_at) return Status::BadContent("e", "fails");
    finished.push_back(i);
    visible.insert(i);
    confirmed.insert(i);
    if (i + 1 == cancel_after) cancel_ = true;
    return Status();
  }
  void withdraw(PoolSlot* slot, bool discard) override {
    auto* s = static_cast<FakeSlot*>(slot);
    std::lock_guard<std::mutex> lock(mu_);
    if (discard) ++discarded;
    if (s->placed && !confirmed.contains(s->index)) visible.erase(s->index);
    s->placed = false;
  }
  bool cancelled() const override { return cancel_; }

  size_t take_fails_at = SIZE_MAX;
  size_t finish_fails_at = SIZE_MAX;
  size_t runs_out_at = SIZE_MAX;   // on its first preparation only
  size_t cancel_after = SIZE_MAX;  // entries finished before the cancel

  std::vector<size_t> taken;
  std::vector<size_t> finished;
  std::vector<int> prepared = std::vector<int>(kCount, 0);
  std::set<size_t> prepared_elsewhere;
  std::set<size_t> visible;
  std::set<size_t> confirmed;
  size_t most_held = 0;
  int discarded = 0;

  static constexpr size_t kCount = 40;

 private:
  std::mutex mu_;
  size_t held_now_ = 0;
  bool cancel_ = false;
  const std::thread::id owner_ = std::this_thread::get_id();
};

std::vector<size_t> first(size_t n) {
  std::vector<size_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = k;
  return v;
}

struct Pool {
  unsigned workers;
  size_t window;
};
constexpr Pool kPools[] = {{0, 0}, {1, 1}, {1, 4}, {3, 3}, {4, 16}, {8, 9}};

std::string name(const Pool& pool) {
  return std::to_string(pool.workers) + " workers, window " +
         std::to_string(pool.window);
}

TEST(OrderedPool, TakesAndFinishesEveryEntryInOrderWithinTheWindow) {
  for (const Pool& pool : kPools) {
    SCOPED_TRACE(name(pool));
    FakeWork work;
    size_t failed = 99;
    const Status s = run_ordered(work, FakeWork::kCount, pool.workers,
                                 pool.window, true, &failed);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(work.taken, first(FakeWork::kCount));
    EXPECT_EQ(work.finished, first(FakeWork::kCount));
    EXPECT_EQ(work.prepared, std::vector<int>(FakeWork::kCount, 1));
    EXPECT_LE(work.most_held, std::max<size_t>(pool.window, 1));
    // Alone, everything is done on this thread, and nothing ahead.
    EXPECT_EQ(work.prepared_elsewhere.empty(), pool.workers == 0);
    EXPECT_EQ(work.discarded, 0);
  }
}

// After a failure at entry k, what the entries before it and k's own turn
// made visible stays; what was made visible ahead for the later ones goes.
TEST(OrderedPool, AFailureTakesBackWhatLaterEntriesMadeVisible) {
  for (const bool in_take : {false, true}) {
    for (const Pool& pool : kPools) {
      SCOPED_TRACE(name(pool) + (in_take ? ", failing take" : ", failing"));
      FakeWork work;
      (in_take ? work.take_fails_at : work.finish_fails_at) = 17;
      size_t failed = 0;
      const Status s = run_ordered(work, FakeWork::kCount, pool.workers,
                                   pool.window, true, &failed);
      EXPECT_EQ(s.code(), Status::Code::kBadContent);
      EXPECT_EQ(failed, 18u);
      EXPECT_EQ(work.finished, first(17));
      EXPECT_EQ(work.visible,
                std::set<size_t>(work.finished.begin(), work.finished.end()));
      // Nothing is taken beyond the window past the failed entry.
      EXPECT_LE(work.taken.size(), 17 + std::max<size_t>(pool.window, 1));
    }
  }
}

// Where preparing entry k runs out of a resource the entries held ahead
// may be holding, the workers stop, the later entries are taken back and
// dropped, and this thread goes on alone from k, preparing it again.
TEST(OrderedPool, RunningOutGoesOnAloneFromThatEntry) {
  for (const Pool& pool : kPools) {
    if (pool.workers == 0) continue;
    SCOPED_TRACE(name(pool));
    FakeWork work;
    work.runs_out_at = 9;
    size_t failed = 99;
    const Status s = run_ordered(work, FakeWork::kCount, pool.workers,
                                 pool.window, true, &failed);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(work.taken, first(FakeWork::kCount));
    EXPECT_EQ(work.finished, first(FakeWork::kCount));
    EXPECT_EQ(work.prepared[9], 2);
    for (size_t k = 0; k < 9; ++k) EXPECT_EQ(work.prepared[k], 1) << k;
    // Every entry from 9 on was prepared on this thread in the end, and
    // what the workers held beyond it was dropped.
    EXPECT_EQ(work.visible.size(), FakeWork::kCount);
    EXPECT_EQ(work.discarded,
              static_cast<int>(std::count_if(work.prepared.begin() + 10,
                                             work.prepared.end(),
                                             [](int n) { return n == 2; })));
  }
}

TEST(OrderedPool, ACancelEndsTheRunBeforeTheNextEntry) {
  for (const Pool& pool : kPools) {
    SCOPED_TRACE(name(pool));
    FakeWork work;
    work.cancel_after = 5;
    size_t failed = 0;
    const Status s = run_ordered(work, FakeWork::kCount, pool.workers,
                                 pool.window, true, &failed);
    EXPECT_EQ(s.code(), Status::Code::kCancelled);
    EXPECT_EQ(failed, 6u);
    EXPECT_EQ(work.finished, first(5));
    EXPECT_EQ(work.visible,
              std::set<size_t>(work.finished.begin(), work.finished.end()));
  }
}

TEST(OrderedPool, NoEntriesIsNothingToDo) {
  for (const Pool& pool : kPools) {
    FakeWork work;
    size_t failed = 99;
    EXPECT_TRUE(
        run_ordered(work, 0, pool.workers, pool.window, true, &failed).ok());
    EXPECT_EQ(failed, 0u);
    EXPECT_TRUE(work.taken.empty());
  }
}

}  // namespace
}  // namespace annosift
