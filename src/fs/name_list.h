#pragma once

#include <sys/types.h>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
//
// In byte order, each budget's worth of names is sorted before it is
// spilled, and reading merges these sorted runs with the sorted tail: the
// memory held is the budget, a sort's scratch of the same size plus one
// view per name in it, and a read buffer of kRunChunk per run.
enum class NameOrder { kListing, kBytes };

class NameList {
 public:
  explicit NameList(Disk& disk, NameOrder order = NameOrder::kListing)
      : disk_(disk), order_(order) {}
  ~NameList();
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  // Lists directory `dir` ("." and ".." excepted). A failure of the
  // listing or of the spill names `dir`; the list must not be read then.
  Status take(const std::string& dir);
  // Adds `name` at the end of the list, for a list made of names that no
  // directory holds (the images an annotation file names), instead of
  // take(); `source` names where they come from in failures.
  Status add_name(const std::string& source, std::string_view name);

  // Adds the names of directory `dir` that `keep` keeps, each behind
  // `prefix`, after those taken so far; every take comes before the first
  // next(). Fails as take() does.
  Status take(const std::string& dir,
              const std::function<bool(std::string_view)>& keep,
              std::string_view prefix);

  // How many names were listed.
  size_t size() const { return count_; }

  // Sets `*name` to the next name in the list's order (listing order, or
  // ascending byte order of the names); call at most size()
  // times. A failure (reading the spill back) names the listed directory;
  // the list must not be read further then.
  Status next(std::string* name);
  // Starts reading the names again from the first, in the same order. A
  // failure (of the spill file) names the listed directory; the list must
  // not be read further then.
  Status rewind();

  // Memory budget, in bytes of names, before the rest is spilled.
  static constexpr size_t kMemoryBudget = 512 * 1024;
  // Read buffer per sorted run when merging spilled names.
  static constexpr size_t kRunChunk = 16 * 1024;

 private:
  bool add(std::string_view name);
  bool spill();
  Status start_reading();
  Status refill();
  Status start_merging();
  Status refill_run(size_t run);
  Status advance(size_t source);
  std::string_view front(size_t source) const;
  Status next_merged(std::string* name);

  // One sorted run of the spill file, read through its own buffer.
  struct Run {
    off_t pos = 0;  // the next byte of the run not yet in buffer
    off_t end = 0;
    std::string buffer;
    size_t buffer_pos = 0;
  };

  Disk& disk_;
  const NameOrder order_;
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
  off_t spilled_ = 0;            // bytes written to the spill file
  std::vector<off_t> run_ends_;  // where each sorted run ends
  std::vector<Run> runs_;        // the runs; the tail is source size()
  std::vector<size_t> heap_;     // sources with names left, min-heap
};

}  // namespace annosift
