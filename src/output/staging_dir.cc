/*
 * Builds an output in a registered temporary directory and swaps it into the root through
 * HandOver. The order is make(), hand_over(), settle(). An empty name_ and a null hand_over_ mean
 * there is nothing to remove or take back, so the destructor may follow any of them. The hand-over
 * ends before the directory is removed, because the earlier names wait inside it.
 */
#include "output/staging_dir.h"

#include <fcntl.h>

#include <cerrno>

#include "fs/path.h"
#include "output/temporary_registry.h"

namespace annosift {

StagingDir::~StagingDir() {
  take_back();
  remove();
}

Status StagingDir::make(std::string_view prefix) {
  Status s;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    name_ = std::string(prefix) + random_temporary_suffix();
    int made = -1;
    s = create_registered_temporary(
        root_.fd(), name_, path_join(root_path_, name_),
        [&] { return disk_.MkdirAt(root_.fd(), name_.c_str(), 0777); }, &made,
        &slot_, /*directory=*/true);
    // Only a taken name (EEXIST) earns another try.
    if (s.ok() || s.error_number() != EEXIST) break;
  }
  if (!s.ok()) {
    name_.clear();
    return s;
  }
  dir_ = std::make_unique<DirHandle>(disk_);
  if (!dir_->open(root_.fd(), name_, path_join(root_path_, name_))) {
    // Built before remove(), which destroys dir_ and with it the path and error.
    const Status failed = Status::IoError(dir_->path(), dir_->error());
    remove();
    return failed;
  }
  return Status();
}

Status StagingDir::hand_over(
    const std::vector<std::pair<std::string, bool>>& names, bool sync) {
  hand_over_ = std::make_unique<HandOver>(disk_, root_, *dir_);
  hand_over_->set_sync(sync);
  for (const auto& [name, made] : names) hand_over_->add(name, made);
  const Status s = hand_over_->place();
  if (!s.ok()) hand_over_.reset();  // place() took it back
  return s;
}

Status StagingDir::take_back() {
  if (hand_over_ == nullptr) return Status();
  const Status s = hand_over_->take_back();
  hand_over_.reset();
  return s;
}

Status StagingDir::settle(bool keep) {
  Status s;
  if (keep && hand_over_ != nullptr) {
    // What keep() cannot remove goes with the directory below.
    hand_over_->keep();
    hand_over_.reset();
  } else {
    s = take_back();
  }
  const Status removed = remove();
  // A failed take-back is told ahead of a failed removal.
  return s.ok() ? removed : s;
}

Status StagingDir::remove() {
  dir_.reset();
  if (name_.empty()) {
    unregister_temporary(slot_);
    slot_ = -1;
    return Status();
  }
  // Empty once what it built went in over nothing.
  Status s;
  // This succeeds only on an empty directory.
  if (disk_.UnlinkAt(root_.fd(), name_.c_str(), AT_REMOVEDIR) != 0) {
    s = remove_tree_at(disk_, root_.fd(), name_, path_join(root_path_, name_));
  }
  // Released after the removal, so a signal meanwhile still finds the directory registered.
  unregister_temporary(slot_);
  slot_ = -1;
  name_.clear();
  return s;
}

}  // namespace annosift
