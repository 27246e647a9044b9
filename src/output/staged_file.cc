#include "output/staged_file.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "fs/file_ops.h"
#include "output/temporary_registry.h"

namespace annosift {
namespace {

std::atomic<bool> g_named_only{false};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void StagedFile::force_named_temporaries_for_testing(bool on) {
  g_named_only.store(on);
}

bool StagedFile::named_temporaries_forced() { return g_named_only.load(); }

Status StagedFile::create_temporary(const std::function<int()>& make,
                                    int* made) {
  Status s;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temp_name_ = ".annosift-" + random_temporary_suffix();
    s = create_registered_temporary(dir_fd_, temp_name_, final_path_, make,
                                    made, &temp_slot_);
    if (s.ok() || s.error_number() != EEXIST) break;
  }
  if (!s.ok()) temp_name_.clear();
  return s;
}

void StagedFile::forget_temporary() {
  unregister_temporary(temp_slot_);
  temp_slot_ = -1;
  temp_name_.clear();
}

void StagedFile::close_fd() {
  if (fd_ >= 0) disk_.Close(fd_);
  fd_ = -1;
}

Status StagedFile::create(const DirHandle& dir, const std::string& name,
                          const std::string& final_path, mode_t mode,
                          bool keep_existing_mode) {
  discard();
  flushed_ = false;
  dir_fd_ = dir.fd();
  name_ = name;
  final_path_ = final_path;
  keep_existing_mode_ = keep_existing_mode;
  if (dir_fd_ < 0) return Status::IoError(final_path, dir.error());
  if (!g_named_only.load()) {
    fd_ = disk_.OpenAt(dir_fd_, ".", O_TMPFILE | O_WRONLY, mode);
    if (fd_ >= 0) {
      state_ = State::kStaged;
      return Status();
    }
    if (!tmpfile_unsupported(errno)) return Status::IoError(final_path, errno);
  }
  Status s = create_temporary(
      [&] {
        return disk_.OpenAt(dir_fd_, temp_name_.c_str(),
                            O_CREAT | O_EXCL | O_WRONLY, mode);
      },
      &fd_);
  if (s.ok()) state_ = State::kStaged;
  return s;
}

Status StagedFile::write(std::string_view data) {
  flushed_ = false;
  return write_fully(disk_, fd_, final_path_, data);
}

Status StagedFile::flush() {
  if (flushed_) return Status();
  if (disk_.Fdatasync(fd_) != 0) return Status::IoError(final_path_, errno);
  flushed_ = true;
  return Status();
}

Status StagedFile::place(const Source* copy_of) {
  Status s = sync_ ? flush() : Status();
  if (s.ok()) s = check_written();
  if (!s.ok()) return s;
  if (temp_name_.empty()) {
    // Unnamed: linking it in is one directory operation, unless something
    // already stands at the final name.
    if (link_open_file(disk_, fd_, dir_fd_, name_.c_str()) == 0) {
      close_fd();
      state_ = State::kEmpty;
      return Status();
    }
    if (errno != EEXIST) return Status::IoError(final_path_, errno);
  }
  struct stat st;
  if (disk_.FstatAt(dir_fd_, name_.c_str(), &st, 0) == 0) {
    if (copy_of != nullptr && same_file(st, *copy_of->st)) {
      return Status::Refused(
          final_path_, "is the same file as " + std::string(copy_of->path));
    }
    if (keep_existing_mode_ && S_ISREG(st.st_mode) &&
        disk_.Fchmod(fd_, copyable_permissions(st.st_mode)) != 0) {
      return Status::IoError(final_path_, errno);
    }
  }
  if (temp_name_.empty()) {
    int linked = -1;
    s = create_temporary(
        [&] { return link_open_file(disk_, fd_, dir_fd_, temp_name_.c_str()); },
        &linked);
    if (!s.ok()) return s;
  }
  // Replaces a file or symbolic link at the final name, never writing
  // through it; on failure discard() removes the temporary.
  if (disk_.RenameAt(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str()) !=
      0) {
    return Status::IoError(final_path_, errno);
  }
  forget_temporary();
  close_fd();
  state_ = State::kEmpty;
  return Status();
}

bool StagedFile::place_if_absent() {
  if (state_ == State::kPlacedAhead) return true;
  // A file still to be flushed waits for place(), which reports a failed
  // flush in the file's turn.
  if (state_ != State::kStaged || !temp_name_.empty() || (sync_ && !flushed_)) {
    return false;
  }
  if (!check_written().ok()) return false;
  if (link_open_file(disk_, fd_, dir_fd_, name_.c_str()) != 0) {
    return false;
  }
  state_ = State::kPlacedAhead;
  return true;
}

void StagedFile::confirm() {
  if (state_ != State::kPlacedAhead) return;
  close_fd();
  state_ = State::kEmpty;
}

bool StagedFile::withdraw() {
  if (state_ != State::kPlacedAhead) return true;
  state_ = State::kEmpty;
  // Only a file known to be another one is spared: what stands at the name
  // was put there by this object unless something replaced it since.
  struct stat mine, there;
  const bool replaced =
      disk_.Fstat(fd_, &mine) == 0 &&
      disk_.FstatAt(dir_fd_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      !same_file(mine, there);
  close_fd();
  if (replaced) return true;
  return disk_.UnlinkAt(dir_fd_, name_.c_str(), 0) == 0 || errno == ENOENT;
}

// Closing a descriptor is where some file systems (NFS, FUSE) report the
// writes they could not make. The descriptor itself must stay open until
// the file is linked in, so a duplicate of it is closed instead: the close
// reaches the same open file. Such an error may be told only once, so the
// first answer is kept for every later check of the same file.
Status StagedFile::check_written() {
  if (written_checked_) return written_;
  const int copy = disk_.Dup(fd_);
  if (copy < 0) return Status::IoError(final_path_, errno);
  written_checked_ = true;
  if (disk_.Close(copy) != 0) written_ = Status::IoError(final_path_, errno);
  return written_;
}

void StagedFile::discard() {
  state_ = State::kEmpty;
  written_checked_ = false;
  written_ = Status();
  close_fd();
  if (!temp_name_.empty()) {
    disk_.UnlinkAt(dir_fd_, temp_name_.c_str(), 0);
    forget_temporary();
  }
}

}  // namespace annosift
