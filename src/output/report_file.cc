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
       dir_.disk().FstatAt(dir_.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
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

Status ReportFile::append(std::string_view records) {
  if (!failure_.ok()) return failure_;
  buffer_.append(records);
  if (buffer_.size() < kWriteSize) return Status();
  return write_buffer();
}

Status ReportFile::write_out() {
  if (!failure_.ok()) return failure_;
  return write_buffer();
}

Status ReportFile::place() {
  Status s = write_buffer();
  if (s.ok()) s = file_.place();
  if (s.ok() && sync_) s = sync_directory(dir_.disk(), dir_.fd(), ".", dir_.path());
  if (!s.ok()) {
    failure_ = s;
    file_.discard();
  }
  return s;
}

}  // namespace annosift
