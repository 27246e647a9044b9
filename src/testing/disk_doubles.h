#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fs/forwarding_disk.h"
#include "testing/system_disk.h"
#include "testing/test_disk.h"

namespace annosift {

// The test disk, except that the kernel refuses every in-place copy
// (copy_file_range fails with `err`).
class NoCopyRangeDisk : public TestDisk {
 public:
  explicit NoCopyRangeDisk(int err) : err_(err) {}
  ssize_t CopyFileRange(int fd_in, int fd_out, size_t count) override;

 private:
  const int err_;
};

// The test disk on a file system that cannot make unnamed files
// (O_TMPFILE fails with EOPNOTSUPP), as some cannot.
class NoUnnamedFilesDisk : public TestDisk {
 public:
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode) override;
};

// The test disk, recording in order what flushing is about: the inodes
// whose data was flushed, the directories flushed, the names put in place
// ("place", temporaries left out) and the writes to standard output
// ("stdout"). Safe on several threads.
class SyncRecordingDisk : public TestDisk {
 public:
  int Fdatasync(int fd) override;
  int Fsync(int fd) override;
  int LinkAt(int from_dir, const char* from, int to_dir, const char* to,
             int flags) override;
  int RenameAt(int from_dir, const char* from, int to_dir,
               const char* to) override;
  ssize_t Write(int fd, const void* buf, size_t count) override;

  // "data", "dir", "place" and "stdout", in the order they came.
  std::vector<std::string> events;
  std::set<ino_t> flushed;  // the files whose data was flushed
  std::set<ino_t> dirs;     // the directories flushed
  int dirs_flushed = 0;

 private:
  void record(const char* what, int fd);
  void record_name(const char* to);
  void add(const char* event);
  std::mutex mu_;
};

// The test disk on a file system that holds `quota` files below `root`:
// every unnamed file takes one from its creation until it is linked in
// (then its name holds it) or dropped; a name holds one until it is
// removed or replaced. Creating one more fails with ENOSPC.
class QuotaDisk : public TestDisk {
 public:
  QuotaDisk(int quota, std::string root)
      : quota_(quota), root_(std::move(root)) {}
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode) override;
  int LinkAt(int from_dir, const char* from, int to_dir, const char* to,
             int flags) override;
  int Close(int fd) override;

 private:
  int named_files() const;

  std::mutex mu_;
  const int quota_;
  const std::string root_;
  std::set<int> unlinked_;
};

// The system disk, counting the links made off the thread that made it (a
// worker's, placing an entry's files ahead of their turn) and the opens
// made there (any work at all off that thread).
class ThreadWatchingDisk : public SystemDisk {
 public:
  int LinkAt(int from_dir_fd, const char* from, int to_dir_fd, const char* to,
             int flags) override;
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode) override;

  std::atomic<int> links_elsewhere{0};
  std::atomic<int> calls_elsewhere{0};

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
};

// The test disk, except that the second read of a file opened through
// /proc/self/fd (a spilled listing read back) fails with EIO.
class SpillReadFailingDisk : public TestDisk {
 public:
  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buf, size_t count) override;

 private:
  std::atomic<int> spill_fd_{-1};
  std::atomic<int> spill_reads_{0};
};

// The real file system, counting per image (a path ending in ".jpg") how
// often it is opened and how many bytes are read from it. Safe on several
// threads.
class ImageReadCountingDisk : public ForwardingDisk {
 public:
  ImageReadCountingDisk() : ForwardingDisk(RealDisk()) {}
  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buf, size_t count) override;
  int Close(int fd) override;
  std::map<std::string, int> opens() const;
  std::map<std::string, uint64_t> bytes() const;

 private:
  mutable std::mutex mu_;
  std::map<int, std::string> image_of_fd_;
  std::map<std::string, int> opens_;
  std::map<std::string, uint64_t> bytes_;
};

}  // namespace annosift
