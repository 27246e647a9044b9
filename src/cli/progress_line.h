#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/mutex.h"
#include "base/status.h"
#include "fs/disk.h"
#include "picture/progress.h"
#include "report/report.h"
#include "run/run_options.h"

namespace annosift {

// The progress line of a run on a terminal (--progress): drawn on `fd`
// (standard error) from a thread of its own that reads how far `control`
// has got, redrawn at most ten times a second (redraw_due()), and erased
// when it stops. Whatever else is written to that terminal goes through
// guard(): the line is erased first and drawn again after, under the lock
// that drawing takes, so the two never interleave. Failures to write the
// line are ignored, as nothing can be said of them, and so is memory
// running out for its text.
class ProgressLine {
 public:
  ProgressLine(Disk& disk, int fd, const RunControl& control);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Draws the line for the first time and starts the thread that redraws
  // it.
  void start();
  // Stops the thread and erases the line; it is not drawn again.
  void stop();

  // `sink`, writing to the terminal the line is drawn on, guarded.
  class Guarded : public LineSink {
   public:
    Guarded(ProgressLine& line, LineSink& sink) : line_(line), sink_(sink) {}
    Status write_lines(std::string_view lines) override;

   private:
    ProgressLine& line_;
    LineSink& sink_;
  };

 private:
  void watch();
  void draw() REQUIRES(mu_);
  void write(std::string_view bytes) REQUIRES(mu_);

  Disk& disk_;
  const int fd_;
  const RunControl& control_;
  const SteadyTime started_ = std::chrono::steady_clock::now();
  Mutex mu_;
  CondVar wake_{&mu_};
  bool stopping_ GUARDED_BY(mu_) = false;
  bool shown_ GUARDED_BY(mu_) = false;  // the line stands on the terminal
  std::string text_ GUARDED_BY(mu_);
  std::optional<SteadyTime> last_drawn_ GUARDED_BY(mu_);
  std::thread thread_;
};

// Whether --progress=auto shows the line: standard error is a terminal,
// and standard output is not or carries no entry lines (`quiet`).
inline bool progress_by_default(bool stderr_terminal, bool stdout_terminal,
                                bool quiet) {
  return stderr_terminal && (!stdout_terminal || quiet);
}

}  // namespace annosift
