#include "run/budget.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "testing/system_disk.h"

namespace annosift {
namespace {

struct PoolCase {
  const char* name;
  unsigned workers;  // asked for
  rlim_t limit;      // RLIM_INFINITY for none
  uint64_t open;     // as /proc/self/fd lists them, its own among them
  int list_errno;    // /proc/self/fd cannot be listed
  PoolSize expected;
};

class FitsThePool : public testing::TestWithParam<PoolCase> {};

// Each worker needs 2 descriptors and each staged entry 2; 3 are spare and
// 2 go to the export's threads beside the pool. So with 10 open (9 and
// the listing's own), 14 are taken before the pool's.
TEST_P(FitsThePool, ToTheLimitOnDescriptors) {
  const PoolCase& c = GetParam();
  SystemDisk disk;
  disk.set_file_limit(c.limit);
  disk.set_open_descriptors(c.open, c.list_errno);
  const PoolSize got = fit_pool(disk, c.workers);
  EXPECT_EQ(got.workers, c.expected.workers);
  EXPECT_EQ(got.window, c.expected.window);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitsThePool,
    testing::Values(
        // Four entries per worker where there is room.
        PoolCase{"NoLimit", 8, RLIM_INFINITY, 10, 0, {8, 32}},
        PoolCase{"Plenty", 8, 1024, 10, 0, {8, 32}},
        PoolCase{"FewAskedFor", 2, 1024, 10, 0, {2, 8}},
        // room 50: 8 workers, (50 - 16) / 2 = 17 staged.
        PoolCase{"WindowShrinksFirst", 8, 64, 10, 0, {8, 17}},
        // room 26: 4 workers, (26 - 8) / 2 = 9 staged.
        PoolCase{"FewerWorkers", 8, 40, 10, 0, {4, 9}},
        // room 6: one worker and its two staged entries.
        PoolCase{"OneWorker", 8, 20, 10, 0, {1, 2}},
        PoolCase{"NoRoom", 8, 19, 10, 0, {0, 0}},
        PoolCase{"LimitBelowWhatIsOpen", 8, 5, 10, 0, {0, 0}},
        // Open descriptors that cannot be listed are guessed at 16: room
        // 40 - 21 = 19, 3 workers, (19 - 6) / 2 = 6 staged.
        PoolCase{"OpenUnknown", 8, 40, 10, EACCES, {3, 6}}),
    [](const testing::TestParamInfo<PoolCase>& info) {
      return std::string(info.param.name);
    });

// The window of named temporaries caps the window where descriptors do
// not: two per staged entry out of 1024, less 8 kept spare.
TEST(FitPool, NeverStagesMoreThanTheTemporariesAllow) {
  SystemDisk disk;
  disk.set_file_limit(RLIM_INFINITY);
  const PoolSize got = fit_pool(disk, 200);
  EXPECT_EQ(got.workers, 200u);
  EXPECT_EQ(got.window, 508u);
}

TEST(FitPool, WithoutALimitToReadTakesNone) {
  SystemDisk disk;
  disk.set_file_limit(0, EPERM);
  const PoolSize got = fit_pool(disk, 8);
  EXPECT_EQ(got.workers, 8u);
  EXPECT_EQ(got.window, 32u);
}

}  // namespace
}  // namespace annosift
