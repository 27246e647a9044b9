#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"
#include "fs/input_guard.h"
#include "run/refusals.h"
#include "run/replacement.h"

namespace annosift {

// The output's root and two directories, each opened once.
struct OutputHandles {
  explicit OutputHandles(Disk& disk) : root(disk), xml(disk), jpg(disk) {}
  DirHandle root, xml, jpg;
};

// Opens the output root `out_dir`, as `name` in directory `parent_fd` (or
// AT_FDCWD), makes its two directories where nothing stands yet, and
// opens them. A root that cannot be opened fails the run where making
// "JPEGImages" in it would have. A directory that cannot be opened (a file
// stands there) is no failure yet: its handle stays unusable, and the
// first file meant for it fails.
Status open_output(Disk& disk, int parent_fd, const std::string& name,
                   const std::string& out_dir, const DatasetDirs& dirs,
                   OutputHandles* out);

// Makes the output root (its missing ancestors added to `*made`) and its
// two directories, opens them into `*handles`, and checks again, on what
// was opened (through which every file is written), that none is a
// directory of the input (`input`) or lies in one of its trees (`guard`):
// a path changed since the first check cannot lead a write into the
// input. With `replacement` (--replace), the handles are those of its
// staging directory in the output root, and of the two directories made
// in it: the whole output is built there.
Status make_output_root(Disk& disk, const std::string& out_dir,
                        const DatasetDirs& dirs, const DatasetIds& input,
                        const InputGuard& guard, Replacement* replacement,
                        OutputHandles* handles, std::vector<std::string>* made);

// Flushes the output's two directories, its root and the directory that
// holds the root to disk, and the directory holding each of `made` (the
// ancestors of the root that the run made, from the top), so that every
// name put in them survives a power cut. A directory that could not be
// opened holds nothing of this run.
Status sync_output_dirs(Disk& disk, const std::string& out_dir,
                        const OutputHandles& handles,
                        const std::vector<std::string>& made);

// Makes directory `path` with its missing ancestors, each one made added to
// `*made`.
Status ensure_dir(Disk& disk, const std::string& path,
                  std::vector<std::string>* made);

}  // namespace annosift
