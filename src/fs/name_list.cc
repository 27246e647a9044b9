/*
 * Collects the names of one directory and hands them back in listing order. The listing calls
 * add(), which packs names into names_ and has spill() move them out at the budget. next() reads
 * the spill file through buffer_ first and names_ last, since what is still in names_ was listed
 * after everything spilled. The callback returns only a bool, so spill_status_ carries the cause
 * of a failed spill to take().
 */
#include "fs/name_list.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "fs/file_ops.h"

namespace annosift {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

NameList::~NameList() {
  if (spill_fd_ >= 0) disk_.Close(spill_fd_);
}

Status NameList::take(const std::string& dir) {
  dir_ = dir;
  const auto on_name = [this](std::string_view name) { return add(name); };
  const int listed = disk_.ListDir(dir.c_str(), on_name);
  // Tested before the listing's own result: when a spill fails, its cause is already saved here,
  // while errno may have changed since.
  if (!spill_status_.ok()) return spill_status_;
  if (listed != 0) return Status::IoError(dir, errno);
  return Status();
}

bool NameList::add(std::string_view name) {
  names_.append(name);
  names_.push_back('\0');
  ++count_;
  return names_.size() < kMemoryBudget || spill();
}

// Moves the names held in memory to the spill file; false on a failure.
bool NameList::spill() {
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
  spill_status_ = write_fully(disk_, spill_fd_, dir_, names_);
  names_.clear();
  return spill_status_.ok();
}

Status NameList::start_reading() {
  reading_ = true;
  spill_done_ = spill_fd_ < 0;
  if (spill_done_) return Status();
  // A descriptor of its own, positioned at the start of the file.
  const int read_fd = disk_.Open(proc_fd_path(spill_fd_).c_str(), O_RDONLY, 0);
  if (read_fd < 0) return Status::IoError(dir_, errno);
  // Closed only after the reopen, whose path goes through this descriptor; if the reopen fails,
  // the destructor still closes it.
  disk_.Close(spill_fd_);
  spill_fd_ = read_fd;
  return Status();
}

// Reads more of the spill file, keeping an unfinished name.
Status NameList::refill() {
  // Drops the names already given out: with "ab", a NUL and "cd" held and buffer_pos_ at 3, "cd"
  // moves to the front and the next chunk continues it.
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
  // A terminator is found here as long as the caller keeps to size() calls.
  const size_t end = names_.find('\0', names_pos_);
  name->assign(names_, names_pos_, end - names_pos_);
  names_pos_ = end + 1;
  return Status();
}

}  // namespace annosift
