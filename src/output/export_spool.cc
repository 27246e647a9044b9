/*
 * Gathers small writes in memory and passes them on as large ones, either to a staged file or to a
 * spool that has no name in its directory once create() has succeeded. A spool is used in order:
 * create() opens it, write() appends, and read_back() flushes the rest, seeks to the start and
 * hands the content over in chunks. Bytes short of a full buffer reach a BufferedSink's file only
 * when its owner calls flush().
 */
#include "output/export_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fs/file_ops.h"
#include "output/temporary_registry.h"

namespace annosift {
namespace {

// What the writers hand over is gathered into writes of about this size.
constexpr size_t kBufferBytes = 64 * 1024;

}  // namespace

Status BufferedSink::write(std::string_view bytes) {
  buffer_.append(bytes);
  return buffer_.size() >= kBufferBytes ? flush() : Status();
}

Status BufferedSink::flush() {
  Status s = file_.write(buffer_);
  buffer_.clear();
  return s;
}

FileSpool::~FileSpool() {
  if (fd_ >= 0) disk_.Close(fd_);
  forget_name();
}

Status FileSpool::create(int dir_fd) {
  dir_fd_ = dir_fd;
  if (!StagedFile::named_temporaries_forced()) {
    fd_ = disk_.OpenAt(dir_fd, ".", O_TMPFILE | O_RDWR, 0600);
    if (fd_ >= 0) return Status();
    if (!tmpfile_unsupported(errno)) return Status::IoError(path_, errno);
  }
  Status s;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    name_ = ".annosift-" + random_temporary_suffix();
    s = create_registered_temporary(
        dir_fd, name_, path_,
        [&] {
          return disk_.OpenAt(dir_fd, name_.c_str(), O_CREAT | O_EXCL | O_RDWR,
                              0600);
        },
        &fd_, &slot_);
    // Only a name already taken is worth another random suffix; once the attempts run out, the
    // last EEXIST is returned.
    if (s.ok() || s.error_number() != EEXIST) break;
  }
  if (!s.ok()) {
    name_.clear();
    return s;
  }
  // Until it is gone, the name stays registered, and the destructor tries
  // again.
  if (disk_.UnlinkAt(dir_fd, name_.c_str(), 0) != 0) {
    return Status::IoError(path_, errno);
  }
  unregister_temporary(slot_);
  slot_ = -1;
  name_.clear();
  return Status();
}

Status FileSpool::write(std::string_view bytes) {
  buffer_.append(bytes);
  return buffer_.size() >= kBufferBytes ? flush() : Status();
}

Status FileSpool::read_back(
    const std::function<Status(std::string_view)>& consume) {
  Status s = flush();
  if (!s.ok()) return s;
  if (disk_.Lseek(fd_, 0, SEEK_SET) != 0) return Status::IoError(path_, errno);
  std::string chunk(kMaxReadBytes, '\0');
  for (;;) {
    size_t got = 0;
    s = read_fully(disk_, fd_, path_, chunk.data(), chunk.size(), &got);
    if (s.ok() && got > 0) s = consume(std::string_view(chunk.data(), got));
    // A short chunk means the end of the file. A spool of exactly kMaxReadBytes therefore takes a
    // second read, which gets 0 bytes and does not call `consume`.
    if (!s.ok() || got < chunk.size()) return s;
  }
}

Status FileSpool::flush() {
  Status s = write_fully(disk_, fd_, path_, buffer_);
  // Cleared after a failure too, so a later flush does not write the same bytes twice.
  buffer_.clear();
  return s;
}

void FileSpool::forget_name() {
  if (name_.empty()) return;
  disk_.UnlinkAt(dir_fd_, name_.c_str(), 0);
  unregister_temporary(slot_);
  slot_ = -1;
  name_.clear();
}

}  // namespace annosift
