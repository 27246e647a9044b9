#include "output/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "fs/file_ops.h"
#include "fs/path.h"

namespace annosift {
namespace {

constexpr size_t kWriteSize = 256 * 1024;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Status ReportFile::create(const std::string& path) {
  path_ = path;
  const std::string dir = parent_dir(path);
  const std::string name(base_name(path));
  dir_.open(AT_FDCWD, dir, dir);
  Disk& disk = dir_.disk();
  // Placing it would fail at the end of the run, after all the work.
  struct stat there;
  const bool exists =
      dir_.fd() >= 0 && !name.empty() &&
      disk.FstatAt(dir_.fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
  if (name.empty() || name == "." || name == ".." ||
      (exists && S_ISDIR(there.st_mode))) {
    failure_ = Status::IoError(path, EISDIR);
    return failure_;
  }
  struct stat target = there;
  if (exists && S_ISLNK(there.st_mode) &&
      disk.FstatAt(dir_.fd(), name.c_str(), &target, 0) != 0) {
    target = there;  // dangling: replaced, as a link to a file is
  }
  if (exists && S_ISSOCK(target.st_mode)) {
    failure_ = Status::Refused(path, "is a socket");
    return failure_;
  }
  if (exists && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode) &&
      !S_ISLNK(target.st_mode)) {
    failure_ = open_stream(name, -1);  // a device or a FIFO, or a link to one
    return failure_;
  }
  if (exists && S_ISLNK(there.st_mode) && S_ISREG(target.st_mode)) {
    // /dev/stdout and its kin, standing for a file that standard output or
    // standard error writes to: written through that descriptor, so that
    // the report and the lines share one offset instead of overwriting each
    // other, and the link is not replaced.
    for (const int std_fd : {1, 2}) {
      struct stat st;
      if (disk.Fstat(std_fd, &st) == 0 && same_file(st, target)) {
        failure_ = open_stream(name, std_fd);
        return failure_;
      }
    }
  }
  failure_ = file_.create(dir_, name, path, 0666, /*keep_existing_mode=*/true);
  return failure_;
}

Status ReportFile::open_stream(const std::string& name, int std_fd) {
  Disk& disk = dir_.disk();
  int fd;
  if (std_fd >= 0) {
    fd = disk.Dup(std_fd);
  } else {
    // Blocking, as a shell's redirection opens it: a FIFO waits for its
    // reader.
    do {
      fd = disk.OpenAt(dir_.fd(), name.c_str(), O_WRONLY | O_APPEND | O_NOCTTY,
                       0);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return Status::IoError(path_, errno);
  stream_fd_ = fd;
  return Status();
}

Status ReportFile::write_buffer() {
  if (failure_.ok()) {
    failure_ = is_stream()
                   ? write_fully(dir_.disk(), stream_fd_, path_, buffer_)
                   : file_.write(buffer_);
  }
  buffer_.clear();
  if (!failure_.ok()) file_.discard();
  return failure_;
}

ReportFile::~ReportFile() {
  if (placed_fd_ >= 0) dir_.disk().Close(placed_fd_);
  if (stream_fd_ >= 0) dir_.disk().Close(stream_fd_);
}

Status ReportFile::append(std::string_view records) {
  if (!failure_.ok()) return failure_;
  last_append_ = appended_;
  appended_ += records.size();
  buffer_.append(records);
  if (buffer_.size() < kWriteSize) return Status();
  return write_buffer();
}

Status ReportFile::place() {
  Status s = write_buffer();
  if (is_stream()) return s;
  Disk& disk = dir_.disk();
  // Kept open, so that replace_last_append() can rewrite its end in place.
  if (s.ok()) {
    placed_fd_ = disk.Dup(file_.fd());
    if (placed_fd_ < 0) s = Status::IoError(file_.final_path(), errno);
  }
  if (s.ok()) s = file_.place();
  if (s.ok() && sync_)
    s = sync_directory(dir_.disk(), dir_.fd(), ".", dir_.path());
  if (!s.ok()) {
    failure_ = s;
    file_.discard();
  }
  return s;
}

bool ReportFile::withdraw_placed() {
  Disk& disk = dir_.disk();
  const std::string name(base_name(path_));
  struct stat mine, there;
  if (disk.Fstat(placed_fd_, &mine) != 0) return false;
  if (disk.FstatAt(dir_.fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT;
  }
  // Something that replaced it since is not the run's to remove.
  if (!same_file(mine, there)) return true;
  if (disk.UnlinkAt(dir_.fd(), name.c_str(), 0) != 0) return errno == ENOENT;
  if (sync_) sync_directory(disk, dir_.fd(), ".", dir_.path());
  return true;
}

Status ReportFile::replace_last_append(std::string_view records,
                                       bool* withdrawn) {
  *withdrawn = false;
  if (!failure_.ok()) return failure_;
  Disk& disk = dir_.disk();
  if (is_stream()) return write_fully(disk, stream_fd_, path_, records);
  if (placed_fd_ < 0) return Status::IoError(path_, EBADF);  // not placed
  const off_t kept = static_cast<off_t>(last_append_);
  Status s;
  if (disk.Ftruncate(placed_fd_, kept) != 0 ||
      disk.Lseek(placed_fd_, kept, SEEK_SET) != kept) {
    s = Status::IoError(path_, errno);
  }
  if (s.ok()) s = write_fully(disk, placed_fd_, path_, records);
  if (s.ok() && sync_ && disk.Fdatasync(placed_fd_) != 0) {
    s = Status::IoError(path_, errno);
  }
  if (!s.ok()) *withdrawn = withdraw_placed();
  return s;
}

}  // namespace annosift
