#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"
#include "output/staged_file.h"

namespace annosift {

// The JSON Lines report of a run. It is staged in the directory that holds
// its path and appears there whole, or not at all, when place() puts it in
// place; until then nothing of it is visible, and a report that is never
// placed (a failure, a signal that ends the process) leaves nothing behind.
class ReportFile {
 public:
  explicit ReportFile(Disk& disk) : dir_(disk), file_(disk) {}
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Starts the report for `path`, empty, in the directory that holds it,
  // opened once for every later call. Fails when that directory cannot be
  // opened or cannot hold a new file (missing, not writable, ...), and with
  // EISDIR when `path` names a directory (ends in '/', ".", "..", or a
  // directory stands there, which the report could not replace); nothing
  // is created then.
  Status create(const std::string& path);

  // The directory the report is staged in.
  const DirHandle& directory() const { return dir_; }

  // Adds `records`, whole lines of JSON; they are written out in large
  // pieces. After a failed write the report is broken: this and every
  // later call fail with that write's status.
  Status append(std::string_view records);

  // With `on`, place() flushes the report and then its directory to disk.
  void set_sync(bool on) {
    sync_ = on;
    file_.set_sync(on);
  }

  // False once a write has failed.
  bool usable() const { return failure_.ok(); }

  // Writes out what is still buffered and puts the report in place at its
  // path, replacing the file or symbolic link that stands there. On failure
  // nothing is put in place and the staged report is discarded.
  Status place();

  // After a successful place(): puts in place of the placed report a new one,
  // staged and put in place the same way, that holds what the placed one held
  // before the last append() and then `records`; for a run that failed
  // only after its report was put in place. On failure the placed report
  // stays as it was.
  Status replace_last_append(std::string_view records);

 private:
  Status write_buffer();

  DirHandle dir_;  // outlives file_, which is made through it
  StagedFile file_;
  std::string buffer_;
  Status failure_;
  bool sync_ = false;
  uint64_t appended_ = 0;     // bytes of records appended so far
  uint64_t last_append_ = 0;  // where the last append() began
  int placed_fd_ = -1;        // the placed report, for replace_last_append()
};

}  // namespace annosift
