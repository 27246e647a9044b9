#include "run/output_root.h"

#include <fcntl.h>

#include "base/layout.h"
#include "fs/file_ops.h"
#include "fs/path.h"

namespace annosift {

namespace {

// Makes the directory `name` (one name, or a path of several, such as a
// COCO image folder images/val2017) in the directory `root_fd`, at
// `out_dir`, each part where nothing stands yet.
Status ensure_dirs_at(Disk& disk, int root_fd, const std::string& name,
                      const std::string& out_dir) {
  for (size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    const std::string part = name.substr(0, slash);
    Status s = ensure_dir_at(disk, root_fd, part, path_join(out_dir, part));
    if (!s.ok()) return s;
  }
  return ensure_dir_at(disk, root_fd, name, path_join(out_dir, name));
}

}  // namespace

// Opens the output root `out_dir`, as `name` in directory `parent_fd` (or
// AT_FDCWD), makes its two directories where nothing stands yet, and
// opens them. A root that cannot be opened fails the run where making
// "JPEGImages" in it would have. A directory that cannot be opened (a file
// stands there) is no failure yet: its handle stays unusable, and the
// first file meant for it fails.
Status open_output(Disk& disk, int parent_fd, const std::string& name,
                   const std::string& out_dir, const DatasetDirs& dirs,
                   OutputHandles* out) {
  if (!out->root.open(parent_fd, name, out_dir)) {
    return Status::IoError(dirs.jpg_out_dir, out->root.error());
  }
  Status s = ensure_dirs_at(disk, out->root.fd(), dirs.images_name, out_dir);
  if (s.ok()) {
    s = ensure_dirs_at(disk, out->root.fd(), dirs.samples_name, out_dir);
  }
  if (!s.ok()) return s;
  out->jpg.open(out->root.fd(), dirs.images_name, dirs.jpg_out_dir);
  out->xml.open(out->root.fd(), dirs.samples_name, dirs.xml_out_dir);
  return Status();
}

// Flushes the output's two directories, its root and the directory that
// holds the root to disk, and the directory holding each of `made` (the
// ancestors of the root that the run made, from the top), so that every
// name put in them survives a power cut, the names of the directories
// made on the way to the root included. A directory that could not be
// opened holds nothing of this run.
Status sync_output_dirs(Disk& disk, const std::string& out_dir,
                        const OutputHandles& handles,
                        const std::vector<std::string>& made) {
  for (const DirHandle* dir : {&handles.xml, &handles.jpg, &handles.root}) {
    if (dir->fd() < 0) continue;
    Status s = sync_directory(disk, dir->fd(), ".", dir->path());
    if (!s.ok()) return s;
  }
  const std::string parent = parent_dir(out_dir);
  Status s = sync_directory(disk, AT_FDCWD, parent.c_str(), parent);
  // From the bottom, each once: the root's parent is done, and the root
  // holds its own name only in the directory above it.
  for (auto dir = made.rbegin(); s.ok() && dir != made.rend(); ++dir) {
    const std::string holder = parent_dir(*dir);
    if (holder == parent) continue;
    s = sync_directory(disk, AT_FDCWD, holder.c_str(), holder);
  }
  return s;
}

// Makes directory `path` with its missing ancestors, each one made added to
// `*made`.
Status ensure_dir(Disk& disk, const std::string& path,
                  std::vector<std::string>* made) {
  if (path_exists(disk, path)) return Status();
  return make_dirs(disk, path, made);
}

Status make_output_root(Disk& disk, const std::string& out_dir,
                        const DatasetDirs& dirs, const DatasetIds& input,
                        const InputGuard& guard, Replacement* replacement,
                        OutputHandles* handles,
                        std::vector<std::string>* made) {
  Status s = ensure_dir(disk, out_dir, made);
  if (s.ok() && replacement != nullptr) {
    s = replacement->start();
    if (s.ok()) {
      s = open_output(disk, replacement->root().fd(),
                      replacement->staging_name(), out_dir, dirs, handles);
    }
  } else if (s.ok()) {
    s = open_output(disk, AT_FDCWD, out_dir, out_dir, dirs, handles);
  }
  if (s.ok()) {
    s = refuse_output_over_input(
        input, {id_of_handle(handles->root), id_of_handle(handles->xml),
                id_of_handle(handles->jpg)});
  }
  for (const DirHandle* dir : {&handles->root, &handles->xml, &handles->jpg}) {
    if (s.ok()) s = guard.refuse(disk, *dir);
  }
  return s;
}

}  // namespace annosift
