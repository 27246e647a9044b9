/*
 * Replaces single file system calls so that a test can provoke one refusal, or learn which calls
 * came, in what order and from which thread. Each double changes a few calls and passes the others
 * to its base. Where the base is TestDisk, a call passed on is also counted there and can be
 * failed there, while a call refused here never enters that count. Tallies that worker threads
 * touch sit behind a mutex or in atomics.
 */
#include "testing/disk_doubles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

namespace annosift {

ssize_t NoCopyRangeDisk::CopyFileRange(int, int, size_t) {
  errno = err_;
  return -1;
}

int NoUnnamedFilesDisk::OpenAt(int dir_fd, const char* path, int flags,
                               mode_t mode) {
  // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; testing for a nonzero
  // result would also refuse plain directory opens.
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return TestDisk::OpenAt(dir_fd, path, flags, mode);
}

int SyncRecordingDisk::Fdatasync(int fd) {
  // Recorded before the flush is made, so a flush that TestDisk fails still leaves its event.
  record("data", fd);
  return TestDisk::Fdatasync(fd);
}

int SyncRecordingDisk::Fsync(int fd) {
  record("dir", fd);
  return TestDisk::Fsync(fd);
}

int SyncRecordingDisk::LinkAt(int from_dir, const char* from, int to_dir,
                              const char* to, int flags) {
  const int made = TestDisk::LinkAt(from_dir, from, to_dir, to, flags);
  record_name(to);
  return made;
}

int SyncRecordingDisk::RenameAt(int from_dir, const char* from, int to_dir,
                                const char* to) {
  const int made = TestDisk::RenameAt(from_dir, from, to_dir, to);
  record_name(to);
  return made;
}

ssize_t SyncRecordingDisk::Write(int fd, const void* buf, size_t count) {
  if (fd == 1) add("stdout");
  return TestDisk::Write(fd, buf, count);
}

void SyncRecordingDisk::record(const char* what, int fd) {
  struct stat st;
  // Asks the kernel directly: going through the disk would add a counted call and shift the number
  // at which fail_call() strikes.
  if (::fstat(fd, &st) != 0) return;
  std::lock_guard<std::mutex> lock(mu_);  // workers flush files too
  if (S_ISDIR(st.st_mode)) {
    ++dirs_flushed;
    dirs.insert(st.st_ino);
  } else
    flushed.insert(st.st_ino);
  events.push_back(what);
}

void SyncRecordingDisk::record_name(const char* to) {
  // A target with ".annosift-" anywhere in it is a temporary and leaves no event; any other name
  // counts as put in place.
  if (std::string_view(to).find(".annosift-") == std::string_view::npos) {
    add("place");
  }
}

void SyncRecordingDisk::add(const char* event) {
  std::lock_guard<std::mutex> lock(mu_);
  events.push_back(event);
}

int QuotaDisk::OpenAt(int dir_fd, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) != O_TMPFILE) {
    return TestDisk::OpenAt(dir_fd, path, flags, mode);
  }
  // The lock spans both the count and the creation, so two threads cannot both take the last free
  // place.
  std::lock_guard<std::mutex> lock(mu_);
  // With a quota of 3, one unnamed file still open and two regular files below the root give 1 + 2
  // >= 3, so the next unnamed file is refused.
  if (static_cast<int>(unlinked_.size()) + named_files() >= quota_) {
    errno = ENOSPC;
    return -1;
  }
  const int fd = TestDisk::OpenAt(dir_fd, path, flags, mode);
  if (fd >= 0) unlinked_.insert(fd);
  return fd;
}

int QuotaDisk::LinkAt(int from_dir, const char* from, int to_dir,
                      const char* to, int flags) {
  // Held across the link, so that OpenAt() does not count the file twice, once as unnamed and once
  // under its new name.
  std::lock_guard<std::mutex> lock(mu_);
  const int made = TestDisk::LinkAt(from_dir, from, to_dir, to, flags);
  const std::string_view proc = "/proc/self/fd/";
  // With AT_EMPTY_PATH the file to link is from_dir itself; otherwise its descriptor is the number
  // that ends the path, as 7 in "/proc/self/fd/7".
  if (made == 0 && (flags & AT_EMPTY_PATH) != 0) {
    unlinked_.erase(from_dir);
  } else if (made == 0 &&
             std::string_view(from).substr(0, proc.size()) == proc) {
    unlinked_.erase(std::stoi(std::string(from + proc.size())));
  }
  return made;
}

int QuotaDisk::Close(int fd) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Forgotten before the close: once closed, the number may be given to another thread's new
    // file, whose entry would then be erased instead.
    unlinked_.erase(fd);
  }
  return TestDisk::Close(fd);
}

int QuotaDisk::named_files() const {
  int n = 0;
  std::error_code ec;
  // Walks the tree afresh each time, so removed and replaced names need no bookkeeping; an error
  // ends the walk with the count so far.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) ++n;
  }
  return n;
}

int ThreadWatchingDisk::LinkAt(int from_dir_fd, const char* from, int to_dir_fd,
                               const char* to, int flags) {
  if (std::this_thread::get_id() != owner_) ++links_elsewhere;
  return SystemDisk::LinkAt(from_dir_fd, from, to_dir_fd, to, flags);
}

int ThreadWatchingDisk::OpenAt(int dir_fd, const char* path, int flags,
                               mode_t mode) {
  if (std::this_thread::get_id() != owner_) ++calls_elsewhere;
  return SystemDisk::OpenAt(dir_fd, path, flags, mode);
}

int SpillReadFailingDisk::Open(const char* path, int flags, mode_t mode) {
  const int fd = TestDisk::Open(path, flags, mode);
  if (fd >= 0 && std::string_view(path).starts_with("/proc/self/fd/")) {
    spill_fd_ = fd;
  }
  return fd;
}

ssize_t SpillReadFailingDisk::Read(int fd, void* buf, size_t count) {
  // The count moves only for the remembered descriptor, and only the value 2 fails: the first read
  // and those from the third on go through.
  if (fd == spill_fd_ && ++spill_reads_ == 2) {
    errno = EIO;
    return -1;
  }
  return TestDisk::Read(fd, buf, count);
}

int ImageReadCountingDisk::Open(const char* path, int flags, mode_t mode) {
  const int fd = ForwardingDisk::Open(path, flags, mode);
  std::string_view name(path);
  if (fd >= 0 && name.ends_with(".jpg")) {
    std::lock_guard<std::mutex> lock(mu_);
    ++opens_[std::string(name)];
    image_of_fd_[fd] = std::string(name);
  }
  return fd;
}

ssize_t ImageReadCountingDisk::Read(int fd, void* buf, size_t count) {
  const ssize_t n = ForwardingDisk::Read(fd, buf, count);
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = image_of_fd_.find(fd);
  // Only positive results are added: a failed read's -1 would wrap the unsigned total. Descriptors
  // not opened as images have no entry and are passed over.
  if (n > 0 && it != image_of_fd_.end()) bytes_[it->second] += n;
  return n;
}

int ImageReadCountingDisk::Close(int fd) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Erased before the close for the same reason as in QuotaDisk: a reused number must not lose
    // or inherit an image's name.
    image_of_fd_.erase(fd);
  }
  return ForwardingDisk::Close(fd);
}

std::map<std::string, int> ImageReadCountingDisk::opens() const {
  std::lock_guard<std::mutex> lock(mu_);
  return opens_;
}

std::map<std::string, uint64_t> ImageReadCountingDisk::bytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bytes_;
}

}  // namespace annosift
