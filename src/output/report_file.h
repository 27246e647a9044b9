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

  // Writes out every record appended so far, so that place() has only
  // what is appended after this left to write. Fails as append() does.
  Status write_out();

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

 private:
  Status write_buffer();

  DirHandle dir_;  // outlives file_, which is made through it
  StagedFile file_;
  std::string buffer_;
  Status failure_;
  bool sync_ = false;
};

}  // namespace annosift
