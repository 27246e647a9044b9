#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "export/export_stream.h"
#include "fs/disk.h"
#include "output/staged_file.h"

namespace annosift {

// Gathers what an export writer hands over into writes of about 64 KiB to
// a staged file; flush() writes the rest. A failure is the file's.
class BufferedSink : public ExportSink {
 public:
  explicit BufferedSink(StagedFile& file) : file_(file) {}
  Status write(std::string_view bytes) override;
  Status flush();

 private:
  StagedFile& file_;
  std::string buffer_;
};

// An export writer's spool on disk that no directory holds: unnamed
// (O_TMPFILE) where the file system can make such files, else a named
// temporary, registered for the signal-time cleanup, unlinked as soon as
// it is open; so it takes disk, not memory, and leaves nothing behind
// whatever ends the process. Writes are gathered as BufferedSink's.
class FileSpool : public ExportSpool {
 public:
  // `path` names the spool in messages.
  FileSpool(Disk& disk, std::string path)
      : disk_(disk), path_(std::move(path)) {}
  ~FileSpool() override;
  FileSpool(const FileSpool&) = delete;
  FileSpool& operator=(const FileSpool&) = delete;

  // Makes the spool in the directory open as `dir_fd`. A failure (naming
  // the spool's path) leaves no name behind but one that could not be
  // unlinked, which the destructor tries again.
  Status create(int dir_fd);

  Status write(std::string_view bytes) override;
  Status read_back(
      const std::function<Status(std::string_view)>& consume) override;

 private:
  Status flush();
  void forget_name();

  Disk& disk_;
  std::string path_;
  int dir_fd_ = -1;
  int fd_ = -1;
  std::string name_;  // while a named temporary stands
  int slot_ = -1;
  std::string buffer_;
};

// Keeps nothing: the sinks and spools of a dry run, which are never read
// back (read_back() hands nothing over).
class NullSpool : public ExportSpool {
 public:
  Status write(std::string_view) override { return Status(); }
  Status read_back(const std::function<Status(std::string_view)>&) override {
    return Status();
  }
};

}  // namespace annosift
