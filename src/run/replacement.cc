#include "run/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "fs/file_ops.h"
#include "fs/path.h"
#include "output/temporary_registry.h"

namespace annosift {

Replacement::~Replacement() {
  if (hand_over_ != nullptr) take_back();
  remove_staging();
}

Status Replacement::start() {
  if (!root_.open(AT_FDCWD, out_dir_, out_dir_)) {
    return Status::IoError(out_dir_, root_.error());
  }
  Status s;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    name_ = ".annosift-replace-" + random_temporary_suffix();
    int made = -1;
    s = create_registered_temporary(
        root_.fd(), name_, path_join(out_dir_, name_),
        [&] { return disk_.MkdirAt(root_.fd(), name_.c_str(), 0777); }, &made,
        &slot_, /*directory=*/true);
    if (s.ok() || s.error_number() != EEXIST) break;
  }
  if (!s.ok()) {
    name_.clear();
    return s;
  }
  staging_ = std::make_unique<DirHandle>(disk_);
  if (!staging_->open(root_.fd(), name_, path_join(out_dir_, name_))) {
    const Status failed = Status::IoError(staging_->path(), staging_->error());
    remove_staging();
    return failed;
  }
  return Status();
}

Status Replacement::hand_over(const std::vector<std::string>& names,
                              bool sync) {
  hand_over_ = std::make_unique<HandOver>(disk_, root_, *staging_);
  hand_over_->set_sync(sync);
  for (const std::string& name : names) {
    struct stat st;
    const bool made = disk_.FstatAt(staging_->fd(), name.c_str(), &st,
                                    AT_SYMLINK_NOFOLLOW) == 0;
    if (!made && errno != ENOENT) {
      hand_over_.reset();
      return Status::IoError(path_join(out_dir_, name), errno);
    }
    hand_over_->add(name, made);
  }
  const Status s = hand_over_->place();
  if (!s.ok()) hand_over_.reset();  // place() took it back
  return s;
}

Status Replacement::take_back() {
  if (hand_over_ == nullptr) return Status();
  const Status s = hand_over_->take_back();
  hand_over_.reset();
  return s;
}

Status Replacement::settle(bool keep) {
  Status s;
  if (keep && hand_over_ != nullptr) {
    // What keep() cannot remove goes with the staging directory below.
    hand_over_->keep();
    hand_over_.reset();
  } else {
    s = take_back();
  }
  const Status removed = remove_staging();
  return s.ok() ? removed : s;
}

Status Replacement::remove_staging() {
  if (name_.empty()) return Status();
  staging_.reset();
  const Status s =
      remove_tree_at(disk_, root_.fd(), name_, path_join(out_dir_, name_));
  unregister_temporary(slot_);
  slot_ = -1;
  name_.clear();
  return s;
}

uint64_t count_earlier_files(Disk& disk, const DirHandle& dir) {
  if (dir.fd() < 0) return 0;
  uint64_t n = 0;
  const int listed =
      disk.ListDir(proc_fd_path(dir.fd()).c_str(), [&](std::string_view name) {
        if (!name.starts_with(".annosift-")) ++n;
        return true;
      });
  return listed == 0 ? n : 0;
}

std::string earlier_files_note(const std::string (&paths)[2],
                               const uint64_t (&before)[2],
                               const uint64_t (&after)[2], uint64_t written) {
  std::string held, left;
  for (int k = 0; k < 2; ++k) {
    // Every file the run wrote is there, over an earlier one or not.
    const uint64_t stale = after[k] > written ? after[k] - written : 0;
    if (before[k] == 0 || stale == 0) continue;
    if (!held.empty()) {
      held += " and ";
      left += " and ";
    }
    held += paths[k] + " held " + std::to_string(before[k]) +
            (before[k] == 1 ? " file" : " files");
    left += std::to_string(stale);
  }
  if (held.empty()) return "";
  return "annosift: note: " + held + " before this run; " + left +
         " this run did not write are still there (see --replace)\n";
}

}  // namespace annosift
