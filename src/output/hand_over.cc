/*
 * Swaps a run's finished names into the target directory and can swap them back, making the
 * single-name steps of hand_over_steps through a Disk. place() registers the hand-over and moves
 * the names in order; then keep() deletes the earlier names, or take_back() undoes the moves in
 * reverse. Both clear placed_, so the destructor takes back only a hand-over still undecided.
 * remove_tree_at() and empty_directory() call each other to delete nested directories.
 */
#include "output/hand_over.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "fs/file_ops.h"
#include "fs/path.h"
#include "output/hand_over_steps.h"

namespace annosift {
namespace {

// The calls of hand_over_steps, made through a Disk.
struct DiskCalls {
  Disk& disk;
  int exists(int dir_fd, const char* name) {
    struct stat st;
    if (disk.FstatAt(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return 1;
    // Any other error is reported as such, so that a name that could not be looked up is not taken
    // for a free one.
    return errno == ENOENT ? 0 : -1;
  }
  int rename(int from_fd, const char* from, int to_fd, const char* to) {
    return disk.RenameAt(from_fd, from, to_fd, to);
  }
};

// The names at most taken out of a directory per listing.
constexpr size_t kNamesPerPass = 1024;

// Removes everything in directory `fd` (`path`), pass by pass.
Status empty_directory(Disk& disk, int fd, const std::string& path) {
  std::vector<std::string> names;
  // Each pass lists afresh what the last one left. 2500 entries go as 1024, 1024 and 452, and a
  // fourth listing that finds nothing ends the loop.
  for (;;) {
    names.clear();
    if (disk.ListDir(proc_fd_path(fd).c_str(), [&](std::string_view n) {
          names.emplace_back(n);
          return names.size() < kNamesPerPass;
        }) != 0) {
      return Status::IoError(path, errno);
    }
    if (names.empty()) return Status();
    for (const std::string& name : names) {
      Status s = remove_tree_at(disk, fd, name, path_join(path, name));
      if (!s.ok()) return s;
    }
  }
}

}  // namespace

Status remove_tree_at(Disk& disk, int dir_fd, const std::string& name,
                      const std::string& path) {
  if (disk.UnlinkAt(dir_fd, name.c_str(), 0) == 0 || errno == ENOENT) {
    return Status();
  }
  // These two are what unlinking a directory can give; anything else is a real failure. Trying the
  // unlink first also means a symbolic link is removed itself, not what it points to.
  if (errno != EISDIR && errno != EPERM) return Status::IoError(path, errno);
  const int fd = disk.OpenAt(
      dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return Status::IoError(path, errno);
  Status s = empty_directory(disk, fd, path);
  disk.Close(fd);
  if (s.ok() && disk.UnlinkAt(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 &&
      errno != ENOENT) {
    s = Status::IoError(path, errno);
  }
  return s;
}

HandOver::~HandOver() {
  if (placed_) take_back();
  unregister();
}

void HandOver::add(std::string name, bool is_new) {
  names_.push_back(HandedName{std::move(name), is_new});
}

Status HandOver::place() {
  // Registered before the first rename, so that a signal between two renames finds what it has to
  // undo.
  slot_ = register_hand_over(to_.fd(), staging_.fd(), names_);
  if (slot_ < 0) {
    return Status::IoError(to_.path(), "too many hand-overs at once", 0);
  }
  placed_ = true;
  DiskCalls calls{disk_};
  for (const HandedName& name : names_) {
    bool set_aside = false;
    const int placed =
        hand_over_steps::place(calls, to_.fd(), staging_.fd(),
                               name.name.c_str(), name.is_new, &set_aside);
    if (set_aside) set_aside_.push_back(name.name);
    if (placed != 0) {
      // Built before take_back(), whose own calls can change errno.
      const Status failed =
          Status::IoError(path_join(to_.path(), name.name), errno);
      // This covers the failing name as well: its earlier file may have gone aside before the
      // second rename failed.
      take_back();
      return failed;
    }
  }
  if (sync_) {
    Status s = sync_directory(disk_, to_.fd(), ".", to_.path());
    // The staging directory changed too: it lost this run's names and may now hold the earlier
    // ones.
    if (s.ok()) s = sync_directory(disk_, staging_.fd(), ".", staging_.path());
    if (!s.ok()) {
      take_back();
      return s;
    }
  }
  return Status();
}

Status HandOver::keep() {
  // The decision comes before the first removal. Were the hand-over still registered, a signal
  // could put back an earlier directory that is already half deleted.
  placed_ = false;
  unregister();
  Status s;
  char earlier[hand_over_steps::kMaxName];
  for (const std::string& name : set_aside_) {
    if (!hand_over_steps::earlier_name(name.c_str(), earlier)) continue;
    const Status removed = remove_tree_at(disk_, staging_.fd(), earlier,
                                          path_join(staging_.path(), earlier));
    // The first failure is the one told, and the remaining names are still removed.
    if (s.ok()) s = removed;
  }
  return s;
}

Status HandOver::take_back() {
  placed_ = false;
  DiskCalls calls{disk_};
  Status s;
  for (auto name = names_.rbegin(); name != names_.rend(); ++name) {
    if (hand_over_steps::take_back(calls, to_.fd(), staging_.fd(),
                                   name->name.c_str(), name->is_new) != 0 &&
        s.ok()) {
      s = Status::IoError(path_join(to_.path(), name->name), errno);
    }
  }
  if (s.ok() && sync_) s = sync_directory(disk_, to_.fd(), ".", to_.path());
  // From here on a signal leaves the names as they stand.
  unregister();
  return s;
}

void HandOver::unregister() {
  unregister_hand_over(slot_);
  slot_ = -1;
}

}  // namespace annosift
