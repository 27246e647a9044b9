#pragma once

#include <cstddef>
#include <string>

#include "base/status.h"
#include "fs/disk.h"

namespace annosift {

// The names of one directory, taken once in listing order and then read
// back once, front to back. Names stay in memory up to a fixed budget;
// beyond it they go to an anonymous file (memfd_create), which the kernel
// may swap out, so the process's own memory stays flat however many names
// the directory holds. No directory holds that file, so no directory of
// the file system can make the spill fail. Where the kernel cannot make
// such files, all names stay in memory.
class NameList {
 public:
  explicit NameList(Disk& disk) : disk_(disk) {}
  ~NameList();
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  // Lists directory `dir` ("." and ".." excepted). Call once. A failure of
  // the listing or of the spill names `dir`; the list must not be read
  // then.
  Status take(const std::string& dir);

  // How many names were listed.
  size_t size() const { return count_; }

  // Sets `*name` to the next name in listing order; call at most size()
  // times. A failure (reading the spill back) names the listed directory;
  // the list must not be read further then.
  Status next(std::string* name);

  // Memory budget, in bytes of names, before the rest is spilled.
  static constexpr size_t kMemoryBudget = 512 * 1024;

 private:
  bool add(std::string_view name);
  bool spill();
  Status start_reading();
  Status refill();

  Disk& disk_;
  size_t count_ = 0;
  std::string names_;     // names, each followed by '\0'; the unspilled tail
  size_t names_pos_ = 0;  // reading position in names_
  std::string dir_;
  int spill_fd_ = -1;  // the spill file, when names were spilled
  bool spill_unavailable_ = false;
  Status spill_status_;
  bool reading_ = false;
  bool spill_done_ = false;  // every spilled name has been read
  std::string buffer_;       // read buffer over the spill file
  size_t buffer_pos_ = 0;
};

}  // namespace annosift
