#pragma once

#include <string_view>

#include "base/status.h"
#include "fs/disk.h"
#include "report/report.h"

namespace annosift {

// A file descriptor (standard output; also standard error, whose failures
// the caller ignores) as a LineSink. Every write is checked: a failure is
// reported as "standard output: <cause>", and the lines handed over may
// then be partly written. A descriptor in non-blocking mode that is full
// (EAGAIN) is waited for, so a slow reader only slows the run down.
class FdLineSink : public LineSink {
 public:
  FdLineSink(Disk& disk, int fd) : disk_(disk), fd_(fd) {}
  Status write_lines(std::string_view lines) override;

 private:
  Disk& disk_;
  int fd_;
};

}  // namespace annosift
