/*
 * Collects names as '\0'-terminated text in names_ and hands them back one at a time. Each add()
 * appends there and, once the budget is reached, spill() moves the whole text to the spill file.
 * The first next() calls start_reading(), after which adding must stop, because the tail may have
 * been sorted. Listing order then reads the spill file front to back and ends with the tail in
 * names_, while byte order runs a heap merge over the sorted runs and the tail. Failures are
 * reported against dir_, the source given last.
 */
#include "fs/name_list.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "fs/file_ops.h"

namespace annosift {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

// Sorts the '\0'-terminated names of `names` in ascending byte order.
void sort_names(std::string* names) {
  // The views point into `names`, so the sorted text is built in a second string and swapped in
  // only at the end. For "b\0a\0" the views are (0, 1) and (2, 1), giving "a\0b\0".
  std::vector<std::string_view> views;
  for (size_t pos = 0; pos < names->size();) {
    const size_t end = names->find('\0', pos);
    views.emplace_back(names->data() + pos, end - pos);
    pos = end + 1;
  }
  // string_view compares as unsigned bytes, as memcmp does.
  std::sort(views.begin(), views.end());
  std::string sorted;
  sorted.reserve(names->size());
  for (std::string_view name : views) {
    sorted.append(name);
    sorted.push_back('\0');
  }
  names->swap(sorted);
}

}  // namespace

NameList::~NameList() {
  if (spill_fd_ >= 0) disk_.Close(spill_fd_);
}

Status NameList::take(const std::string& dir) { return take(dir, nullptr, ""); }

Status NameList::take(const std::string& dir,
                      const std::function<bool(std::string_view)>& keep,
                      std::string_view prefix) {
  dir_ = dir;
  std::string marked(prefix);
  const auto on_name = [&](std::string_view name) {
    if (keep && !keep(name)) return true;
    if (prefix.empty()) return add(name);
    // Cuts the previous name off but keeps the prefix, so one string serves the whole listing.
    marked.resize(prefix.size());
    marked.append(name);
    return add(marked);
  };
  const int listed = disk_.ListDir(dir.c_str(), on_name);
  // A failed spill makes on_name return false. Its status, which holds the errno of that moment,
  // goes ahead of the listing's own result.
  if (!spill_status_.ok()) return spill_status_;
  if (listed != 0) return Status::IoError(dir, errno);
  return Status();
}

Status NameList::add_name(const std::string& source, std::string_view name) {
  dir_ = source;
  if (!add(name)) return spill_status_;
  return Status();
}

// False only when a spill failed. With names of 203 bytes, 204 with the terminator, 2570 of them
// take 524280 bytes and stay; the 2571st passes 524288 and spills them all.
bool NameList::add(std::string_view name) {
  names_.append(name);
  names_.push_back('\0');
  ++count_;
  return names_.size() < kMemoryBudget || spill();
}

// Moves the names held in memory to the spill file; false on a failure.
bool NameList::spill() {
  // Once spilling is ruled out, names_ stays over the budget and every later add() comes here, so
  // this must count as success.
  if (spill_unavailable_) return true;
  if (spill_fd_ < 0) {
    spill_fd_ = disk_.MemfdCreate("annosift-names");
    if (spill_fd_ < 0) {
      // A kernel without memfd_create, or a sandbox that forbids it.
      if (errno == ENOSYS || errno == EPERM) {
        spill_unavailable_ = true;
        return true;
      }
      spill_status_ = Status::IoError(dir_, errno);
      return false;
    }
  }
  if (order_ == NameOrder::kBytes) sort_names(&names_);
  spill_status_ = write_fully(disk_, spill_fd_, dir_, names_);
  spilled_ += static_cast<off_t>(names_.size());
  // Runs lie back to back, so the end of one is the start of the next; start_merging() rebuilds
  // both bounds from these ends alone.
  run_ends_.push_back(spilled_);
  names_.clear();
  return spill_status_.ok();
}

Status NameList::start_reading() {
  reading_ = true;
  if (order_ == NameOrder::kBytes) sort_names(&names_);
  spill_done_ = spill_fd_ < 0;
  if (spill_done_) return Status();
  // A descriptor of its own, positioned at the start of the file.
  const int read_fd = disk_.Open(proc_fd_path(spill_fd_).c_str(), O_RDONLY, 0);
  if (read_fd < 0) return Status::IoError(dir_, errno);
  // Closed only after the reopen succeeded: the anonymous file lives as long as something holds it
  // open.
  disk_.Close(spill_fd_);
  spill_fd_ = read_fd;
  return order_ == NameOrder::kBytes ? start_merging() : Status();
}

// Fills each run's buffer and heaps every source that has a name.
Status NameList::start_merging() {
  off_t start = 0;
  for (off_t end : run_ends_) {
    Run& run = runs_.emplace_back();
    run.pos = start;
    run.end = end;
    start = end;
  }
  for (size_t run = 0; run < runs_.size(); ++run) {
    Status s = refill_run(run);
    if (!s.ok()) return s;
    if (!runs_[run].buffer.empty()) heap_.push_back(run);
  }
  // The tail's index is runs_.size(), so runs_ must be complete before front() is called. The tail
  // is empty when the last name added caused a spill.
  if (!names_.empty()) heap_.push_back(runs_.size());
  // The standard heap functions put the greatest element first; comparing with > brings the
  // smallest name there instead.
  const auto later = [this](size_t a, size_t b) { return front(a) > front(b); };
  std::make_heap(heap_.begin(), heap_.end(), later);
  return Status();
}

// Reads more of run `run`, keeping its unfinished name.
Status NameList::refill_run(size_t run) {
  Run& r = runs_[run];
  r.buffer.erase(0, r.buffer_pos);
  r.buffer_pos = 0;
  // Never reads past the run's end into the next run. At the end nothing is wanted, and the buffer
  // is left empty once its last name is consumed.
  const size_t want = std::min(kRunChunk, static_cast<size_t>(r.end - r.pos));
  if (want == 0) return Status();
  // All runs share one descriptor and its offset, so each refill must seek to its own run's
  // position first.
  if (disk_.Lseek(spill_fd_, r.pos, SEEK_SET) < 0) {
    return Status::IoError(dir_, errno);
  }
  const size_t kept = r.buffer.size();
  r.buffer.resize(kept + want);
  size_t got = 0;
  Status s =
      read_fully(disk_, spill_fd_, dir_, r.buffer.data() + kept, want, &got);
  r.buffer.resize(kept + got);
  r.pos += static_cast<off_t>(got);
  if (s.ok() && got < want) return Status::IoError(dir_, EIO);  // truncated
  return s;
}

// The name at the front of `source`: a run, or the tail when it is
// runs_.size().
std::string_view NameList::front(size_t source) const {
  const std::string& text =
      source < runs_.size() ? runs_[source].buffer : names_;
  const size_t pos =
      source < runs_.size() ? runs_[source].buffer_pos : names_pos_;
  return std::string_view(text).substr(pos, text.find('\0', pos) - pos);
}

// Moves `source` past its front name, refilling a run whose buffer no
// longer holds a whole name.
Status NameList::advance(size_t source) {
  // The extra byte is the name's '\0'.
  const size_t skip = front(source).size() + 1;
  if (source == runs_.size()) {
    names_pos_ += skip;
    return Status();
  }
  Run& r = runs_[source];
  r.buffer_pos += skip;
  if (r.buffer.find('\0', r.buffer_pos) == std::string::npos) {
    return refill_run(source);
  }
  return Status();
}

Status NameList::next_merged(std::string* name) {
  const auto later = [this](size_t a, size_t b) { return front(a) > front(b); };
  // The source leaves the heap before it advances, since the heap compares by front() and a
  // changed front name would break its order.
  std::pop_heap(heap_.begin(), heap_.end(), later);
  const size_t source = heap_.back();
  heap_.pop_back();
  // Copied before advance(), which may erase the buffer that the view points into.
  name->assign(front(source));
  Status s = advance(source);
  if (!s.ok()) return s;
  const bool more = source == runs_.size() ? names_pos_ < names_.size()
                                           : runs_[source].buffer_pos <
                                                 runs_[source].buffer.size();
  if (more) {
    heap_.push_back(source);
    std::push_heap(heap_.begin(), heap_.end(), later);
  }
  return Status();
}

// Reads more of the spill file, keeping an unfinished name.
Status NameList::refill() {
  buffer_.erase(0, buffer_pos_);
  buffer_pos_ = 0;
  const size_t kept = buffer_.size();
  buffer_.resize(kept + kReadChunk);
  size_t got = 0;
  Status s = read_fully(disk_, spill_fd_, dir_, buffer_.data() + kept,
                        kReadChunk, &got);
  buffer_.resize(kept + got);
  if (s.ok() && got == 0) spill_done_ = true;
  return s;
}

Status NameList::next(std::string* name) {
  if (!reading_) {
    Status s = start_reading();
    if (!s.ok()) return s;
  }
  if (!runs_.empty()) return next_merged(name);
  // Spilled names were added before those in names_, so reading them first keeps listing order. A
  // name cut off by the end of a chunk has no '\0' yet and is completed by refill().
  while (!spill_done_) {
    const size_t end = buffer_.find('\0', buffer_pos_);
    if (end != std::string::npos) {
      name->assign(buffer_, buffer_pos_, end - buffer_pos_);
      buffer_pos_ = end + 1;
      return Status();
    }
    Status s = refill();
    if (!s.ok()) return s;
  }
  const size_t end = names_.find('\0', names_pos_);
  name->assign(names_, names_pos_, end - names_pos_);
  names_pos_ = end + 1;
  return Status();
}

Status NameList::rewind() {
  names_pos_ = 0;
  // Before the first next() nothing has been consumed, and without a spill file resetting
  // names_pos_ is enough.
  if (!reading_ || spill_fd_ < 0) return Status();
  if (order_ == NameOrder::kBytes) {
    // The runs are rebuilt from run_ends_, and names_ is still sorted. No seek is needed here, as
    // refill_run() does its own.
    runs_.clear();
    heap_.clear();
    return start_merging();
  }
  if (disk_.Lseek(spill_fd_, 0, SEEK_SET) != 0) {
    return Status::IoError(dir_, errno);
  }
  buffer_.clear();
  buffer_pos_ = 0;
  spill_done_ = false;
  return Status();
}

}  // namespace annosift
