#include "output/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "fs/file_ops.h"
#include "fs/path.h"

namespace annosift {
namespace {

constexpr size_t kWriteSize = 256 * 1024;

}  // namespace

Status ReportFile::create(const std::string& path) {
  const std::string dir = parent_dir(path);
  const std::string name(base_name(path));
  dir_.open(AT_FDCWD, dir, dir);
  // Placing it would fail at the end of the run, after all the work.
  struct stat st;
  if (name.empty() || name == "." || name == ".." ||
      (dir_.fd() >= 0 &&
       dir_.disk().FstatAt(dir_.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
           0 &&
       S_ISDIR(st.st_mode))) {
    failure_ = Status::IoError(path, EISDIR);
    return failure_;
  }
  failure_ = file_.create(dir_, name, path, 0666, /*keep_existing_mode=*/true);
  return failure_;
}

Status ReportFile::write_buffer() {
  if (failure_.ok()) failure_ = file_.write(buffer_);
  buffer_.clear();
  if (!failure_.ok()) file_.discard();
  return failure_;
}

ReportFile::~ReportFile() {
  if (placed_fd_ >= 0) dir_.disk().Close(placed_fd_);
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
  Disk& disk = dir_.disk();
  // Opened for reading too, and kept open, so that replace_last_append()
  // can copy what it holds.
  if (s.ok()) {
    const std::string self = "/proc/self/fd/" + std::to_string(file_.fd());
    placed_fd_ = disk.Open(self.c_str(), O_RDONLY | O_CLOEXEC, 0);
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

Status ReportFile::replace_last_append(std::string_view records) {
  const std::string& path = file_.final_path();
  if (!failure_.ok()) return failure_;
  if (placed_fd_ < 0) return Status::IoError(path, EBADF);  // not placed
  Disk& disk = dir_.disk();
  StagedFile again(disk);
  again.set_sync(sync_);
  Status s = again.create(dir_, std::string(base_name(path)), path, 0666,
                          /*keep_existing_mode=*/true);
  const off_t kept = static_cast<off_t>(last_append_);
  if (s.ok() && disk.Lseek(placed_fd_, 0, SEEK_SET) != 0) {
    s = Status::IoError(path, errno);
  }
  if (s.ok()) s = copy_contents(disk, placed_fd_, path, again.fd(), path);
  if (s.ok() && (disk.Ftruncate(again.fd(), kept) != 0 ||
                 disk.Lseek(again.fd(), kept, SEEK_SET) != kept)) {
    s = Status::IoError(path, errno);
  }
  if (s.ok()) s = again.write(records);
  if (s.ok()) s = again.place();
  if (s.ok() && sync_) s = sync_directory(disk, dir_.fd(), ".", dir_.path());
  return s;
}

}  // namespace annosift
