#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"

namespace annosift {

// The directories of the input that no output may be written into: some
// only themselves (the input root, which may hold the output), and some
// with every directory below them, however deep (Annotations, JPEGImages,
// ImageSets), since a link in the output can lead into any of those.
class InputGuard {
 public:
  // Guards directory `path` itself, or with everything below it. A
  // directory that cannot be identified (missing) is not guarded: nothing
  // of the input stands there.
  void add_dir(Disk& disk, const std::string& path);
  void add_tree(Disk& disk, const std::string& path);
  void add_dir(FileId id, std::string path);
  void add_tree(FileId id, std::string path);

  // Which guarded directory the directory open as `dir_fd` (O_PATH will do;
  // identified as `id`) is, or lies below: found by walking up from the
  // directory itself through "..", one parent at a time, to the root of the
  // file system, so that however the directory was reached (a symbolic
  // link, a bind mount, a rename meanwhile) its place is what counts.
  // Sets `*hit` to the guarded path, or to nullptr when it is none and lies
  // in none, and `*same` when it is that directory itself. Fails (kIoError
  // naming `path`) when a parent cannot be opened or queried; `*hit` is
  // nullptr then.
  Status find(Disk& disk, int dir_fd, FileId id, const std::string& path,
              const std::string** hit, bool* same) const;

  // Refuses (kRefused) directory `dir` when it is a guarded one ("<path>:
  // is the same directory as <guarded>") or lies below one ("<path>: lies in
  // the input directory <guarded>"); a handle that could not be opened
  // passes, since nothing can be written through it.
  Status refuse(Disk& disk, const DirHandle& dir) const;

  // Refuses (kRefused, "<path>: lies in the input directory <guarded>")
  // the directory `path`, still to be made below directory `dir` (its
  // deepest part that exists), when `dir` is a directory guarded with
  // everything below it or lies below one; a handle that could not be
  // opened passes.
  Status refuse_below(Disk& disk, const DirHandle& dir,
                      const std::string& path) const;

 private:
  struct Guarded {
    FileId id;
    std::string path;
    bool tree;
  };
  std::vector<Guarded> dirs_;
};

}  // namespace annosift
