#include "report/fd_line_sink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "testing/test_disk.h"

namespace annosift {
namespace {

TEST(FdLineSink, ContinuesShortWritesAndReportsFailedOnes) {
  TestDisk disk;
  disk.set_max_write(3);
  FdLineSink sink(disk, 1);
  Reporter reporter(sink, /*flush_each_line=*/true);
  ASSERT_TRUE(
      reporter
          .report_summary(RunCounters{
              .all_labels_removed = 1, .invalid_boxes = 4, .invalid_files = 2})
          .ok());
  EXPECT_EQ(disk.written(1),
            "\n4 invalid bboxes in 2 invalid files, remove 1 empty files\n");

  disk.fail_writes_with(ENOSPC);
  const Status s = reporter.report_entry(0, 1, "a", EntryOutcome::copied);
  EXPECT_EQ(s.ToString(), "standard output: No space left on device");
  EXPECT_EQ(s.error_number(), ENOSPC);
}

// Standard output in non-blocking mode, a pipe whose reader is slow: the
// full pipe is waited out, and the reader gets every byte in order.
TEST(FdLineSink, WaitsOutAFullNonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  std::string lines;
  for (int k = 0; lines.size() < 1 << 20; ++k) {
    lines += std::to_string(k) + " a line of the run\n";
  }
  std::string received;
  std::thread reader([&] {
    ::fcntl(fds[0], F_SETFL, 0);  // the reader blocks; only the writer does not
    char buf[4096];
    for (;;) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      received.append(buf, static_cast<size_t>(n));
    }
  });
  FdLineSink sink(RealDisk(), fds[1]);
  const Status s = sink.write_lines(lines);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(s.ok()) << s.ToString();
  EXPECT_TRUE(received == lines) << received.size() << " of " << lines.size();
}

}  // namespace
}  // namespace annosift
