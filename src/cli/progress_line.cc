/*
 * Keeps a line of progress on a terminal by erasing it and writing fresh text. start() draws once
 * and launches watch(), which looks again every 100 ms until stop() sets stopping_ and wakes it.
 * Drawing, erasing and guarded output all hold mu_, so each finds the line either whole or gone.
 */
#include "cli/progress_line.h"

#include <cerrno>
#include <chrono>
#include <new>

namespace annosift {
namespace {

// How long the thread sleeps between looks at the run.
constexpr std::chrono::milliseconds kLookEvery{100};

}  // namespace

ProgressLine::ProgressLine(Disk& disk, int fd, const RunControl& control)
    : disk_(disk), fd_(fd), control_(control) {}

ProgressLine::~ProgressLine() { stop(); }

void ProgressLine::start() {
  {
    MutexLock lock(&mu_);
    draw();
  }
  thread_ = std::thread([this] { watch(); });
}

void ProgressLine::stop() {
  {
    MutexLock lock(&mu_);
    stopping_ = true;
    wake_.SignalAll();
  }
  // mu_ is released before the join, because watch() must take it again to leave its wait and see
  // stopping_; joining under the lock would deadlock.
  if (thread_.joinable()) thread_.join();
  MutexLock lock(&mu_);
  if (shown_) write(kEraseLine);
  shown_ = false;
}

void ProgressLine::watch() {
  MutexLock lock(&mu_);
  while (!stopping_) {
    try {
      if (redraw_due(std::chrono::steady_clock::now(), last_drawn_)) draw();
    } catch (const std::bad_alloc&) {
      // No memory for the line's text: the line shown stays as it is.
    }
    wake_.WaitFor(kLookEvery);
  }
}

void ProgressLine::draw() {
  const SteadyTime now = std::chrono::steady_clock::now();
  const std::chrono::duration<double> elapsed = now - started_;
  text_ = kEraseLine;
  text_ += format_progress(control_.done.load(), control_.total.load(),
                           elapsed.count());
  write(text_);
  shown_ = true;
  last_drawn_ = now;
}

void ProgressLine::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = disk_.Write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // a terminal that takes nothing more: the line is given up
    }
  }
}

Status ProgressLine::Guarded::write_lines(std::string_view lines) {
  MutexLock lock(&line_.mu_);
  if (line_.shown_) line_.write(kEraseLine);
  Status s = sink_.write_lines(lines);
  if (line_.shown_) {
    // Once stop() has begun the line must not come back. It is erased already, so clearing shown_
    // leaves stop() nothing to erase.
    if (line_.stopping_) {
      line_.shown_ = false;
    } else {
      line_.write(line_.text_);
    }
  }
  return s;
}

}  // namespace annosift
