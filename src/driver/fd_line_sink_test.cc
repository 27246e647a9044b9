/*
 * Drives the sink through a Reporter, first with writes cut short and then with failing ones.
 */
#include "driver/fd_line_sink.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/test_disk.h"

namespace annosift {
namespace {

TEST(FdLineSink, ContinuesShortWritesAndReportsFailedOnes) {
  TestDisk disk;
  // At most three bytes go out per write, so the summary arrives whole only if the sink carries on
  // after each.
  disk.set_max_write(3);
  FdLineSink sink(disk, 1);
  Reporter reporter(sink, /*flush_each_line=*/true);
  ASSERT_TRUE(reporter.report_summary(RunCounters{.all_labels_removed = 1, .invalid_boxes = 4, .invalid_files = 2}).ok());
  EXPECT_EQ(disk.written(1),
            "\n4 invalid bboxes in 2 invalid files, remove 1 empty files\n");

  disk.fail_writes_with(ENOSPC);
  const Status s = reporter.report_entry(0, 1, "a", EntryOutcome::copied);
  EXPECT_EQ(s.ToString(), "standard output: No space left on device");
  EXPECT_EQ(s.error_number(), ENOSPC);
}

}  // namespace
}  // namespace annosift
