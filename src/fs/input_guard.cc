/*
 * Decides whether an output directory falls inside the guarded input. The add functions record
 * directories by identity; find() compares identities, first of the directory itself and then of
 * its parents up to the root; refuse() and refuse_below() turn its answer into a Status. Paths
 * serve only for messages, so the entries must be added before the first check.
 */
#include "fs/input_guard.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace annosift {
namespace {

// Deeper than any path can name (PATH_MAX / 2): a walk that gets here is
// going round in circles, which no file system should allow.
constexpr int kMaxDepth = 2048;

}  // namespace

void InputGuard::add_dir(FileId id, std::string path) {
  dirs_.push_back({id, std::move(path), false});
}

void InputGuard::add_tree(FileId id, std::string path) {
  dirs_.push_back({id, std::move(path), true});
}

void InputGuard::add_dir(Disk& disk, const std::string& path) {
  struct stat st;
  // A path that is not a directory is skipped as silently as a missing one.
  if (disk.Stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    add_dir(file_id(st), path);
  }
}

void InputGuard::add_tree(Disk& disk, const std::string& path) {
  struct stat st;
  if (disk.Stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    add_tree(file_id(st), path);
  }
}

// With in/Annotations guarded as a tree, in/Annotations/sub/deeper matches nothing itself, nor
// does its parent sub, but the second step up hits Annotations: `*hit` is set and `*same` stays
// false.
Status InputGuard::find(Disk& disk, int dir_fd, FileId id,
                        const std::string& path, const std::string** hit,
                        bool* same) const {
  *hit = nullptr;
  *same = false;
  for (const Guarded& dir : dirs_) {
    if (dir.id == id) {
      *hit = &dir.path;
      *same = true;
      return Status();
    }
  }
  bool any_tree = false;
  for (const Guarded& dir : dirs_) any_tree = any_tree || dir.tree;
  // Entries guarded only themselves were settled above, so without a tree the walk could find
  // nothing.
  if (!any_tree) return Status();
  int at = dir_fd;
  FileId below = id;
  Status s;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const int parent = disk.OpenAt(at, "..", O_PATH | O_DIRECTORY, 0);
    // Saved at once, because the Close below may overwrite errno.
    const int err = errno;
    // The first descriptor belongs to the caller and stays open; later ones were opened by this
    // loop.
    if (at != dir_fd) disk.Close(at);
    if (parent < 0) return Status::IoError(path, err);
    struct stat st;
    if (disk.Fstat(parent, &st) != 0) {
      s = Status::IoError(path, errno);
      disk.Close(parent);
      return s;
    }
    const FileId up = file_id(st);
    if (up == below) {  // the root: its ".." is itself
      disk.Close(parent);
      return Status();
    }
    for (const Guarded& dir : dirs_) {
      if (dir.tree && dir.id == up) {
        *hit = &dir.path;
        disk.Close(parent);
        return Status();
      }
    }
    at = parent;
    below = up;
  }
  disk.Close(at);
  return Status::IoError(path, ELOOP);
}

Status InputGuard::refuse_below(Disk& disk, const DirHandle& dir,
                                const std::string& path) const {
  if (dir.fd() < 0) return Status();
  const std::string* hit = nullptr;
  bool same = false;
  Status s = find(disk, dir.fd(), dir.id(), dir.path(), &hit, &same);
  if (!s.ok() || hit == nullptr) return s;
  // A directory guarded only itself may hold new ones.
  for (const Guarded& guarded : dirs_) {
    // find() points `hit` into an entry of `dirs_`, so comparing addresses picks out that very
    // entry.
    if (&guarded.path == hit && same && !guarded.tree) return Status();
  }
  return Status::Refused(path, "lies in the input directory " + *hit);
}

Status InputGuard::refuse(Disk& disk, const DirHandle& dir) const {
  if (dir.fd() < 0) return Status();
  const std::string* hit = nullptr;
  bool same = false;
  Status s = find(disk, dir.fd(), dir.id(), dir.path(), &hit, &same);
  if (!s.ok() || hit == nullptr) return s;
  return Status::Refused(dir.path(), (same ? "is the same directory as "
                                           : "lies in the input directory ") +
                                         *hit);
}

}  // namespace annosift
