#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"
#include "output/staged_file.h"

namespace annosift {

// The JSON Lines report of a run. A report for a regular file (or for a
// name where nothing stands yet) is staged in the directory that holds its
// path and appears there whole, or not at all, when place() puts it in
// place; until then nothing of it is visible, and a report that is never
// placed (a failure, a signal that ends the process) leaves nothing behind.
//
// A report for something that is there and is no regular file (a
// character device such as /dev/null, a FIFO, a terminal, a symbolic link
// to one of those) is a stream: it is opened once, for writing, and the
// records go to it as they are made, in pieces, never replacing what
// stands at the path. So is a symbolic link to the file that standard
// output or standard error is (/dev/stdout, /dev/stderr, /proc/self/fd/1),
// which is written through that descriptor. A stream cannot be taken back:
// what was written stays written.
class ReportFile {
 public:
  explicit ReportFile(Disk& disk) : dir_(disk), file_(disk) {}
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Starts the report for `path`, empty, in the directory that holds it,
  // opened once for every later call, or opens the stream that stands
  // there. Fails when that directory cannot be opened or cannot hold a new
  // file (missing, not writable, ...), or the stream cannot be opened; with
  // EISDIR when `path` names a directory (ends in '/', ".", "..", or a
  // directory stands there, which the report could not replace); and
  // (kRefused) with "is a socket" for a socket, which can be neither
  // written nor replaced. Nothing is created then.
  Status create(const std::string& path);

  // The directory the report is staged in.
  const DirHandle& directory() const { return dir_; }

  // True when the report is a stream (see above).
  bool is_stream() const { return stream_fd_ >= 0; }

  // Adds `records`, whole lines of JSON; they are written out in large
  // pieces. After a failed write the report is broken: this and every
  // later call fail with that write's status.
  Status append(std::string_view records);

  // With `on`, place() flushes the report and then its directory to disk
  // (a stream is not flushed: a device or a pipe has nothing to flush to).
  void set_sync(bool on) {
    sync_ = on;
    file_.set_sync(on);
  }

  // False once a write has failed; failure() is then its status.
  bool usable() const { return failure_.ok(); }
  const Status& failure() const { return failure_; }

  // Writes out what is still buffered and puts the report in place at its
  // path, replacing the file or symbolic link that stands there; a stream
  // only has the rest written to it. On failure nothing is put in place and
  // the staged report is discarded.
  Status place();

  // After a successful place(): makes the placed report hold what it held
  // before the last append() and then `records`, for a run that failed
  // only after its report was put in place. The placed file is cut back
  // where the last append began and `records` written there, in place, so
  // that no second copy needs room beside it; a stream has `records`
  // written after what it received. When that fails, the placed file,
  // which might then end anywhere, is taken back (its name removed, unless
  // something else stands there by now) and `*withdrawn` set when it is
  // gone; a stream stays as it is.
  Status replace_last_append(std::string_view records, bool* withdrawn);

  const std::string& path() const { return path_; }

 private:
  Status write_buffer();
  Status open_stream(const std::string& name, int std_fd);
  bool withdraw_placed();

  DirHandle dir_;  // outlives file_, which is made through it
  StagedFile file_;
  std::string path_;
  std::string buffer_;
  Status failure_;
  bool sync_ = false;
  uint64_t appended_ = 0;     // bytes of records appended so far
  uint64_t last_append_ = 0;  // where the last append() began
  int placed_fd_ = -1;        // the placed report, for replace_last_append()
  int stream_fd_ = -1;        // the stream, when the report is one
};

}  // namespace annosift
