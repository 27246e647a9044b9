#pragma once

#include <optional>
#include <string>

#include "base/status.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"
#include "fs/input_guard.h"

namespace annosift {

// The four directories of a run, as paths.
struct DatasetDirs {
  std::string jpg_in_dir;
  std::string xml_in_dir;
  std::string jpg_out_dir;
  std::string xml_out_dir;
};

DatasetDirs derive_dirs(const std::string& in_dir, const std::string& out_dir);

// A directory by identity, absent when it does not exist or cannot be
// reached, and the path that named it.
struct NamedId {
  std::optional<FileId> id;
  const std::string* path;
};

// A dataset's root and its two directories.
struct DatasetIds {
  NamedId root, xml, jpg;
};

NamedId id_of_path(Disk& disk, const std::string& path);
NamedId id_of_handle(const DirHandle& dir);
DatasetIds ids_of_paths(Disk& disk, const std::string& root,
                        const std::string& xml, const std::string& jpg);

// Fails (kRefused) when the output would be written over the input: the
// output root is the input root, or an output directory is any directory of
// the input.
Status refuse_output_over_input(const DatasetIds& in, const DatasetIds& out);

// The directories of the input at `in_dir` that no output may be written
// into: the root itself, and the trees of its Annotations, JPEGImages and
// ImageSets, as far as they exist.
InputGuard guard_input(Disk& disk, const std::string& in_dir);

// Fails (kRefused, "lies in the input directory <dir>") when the report
// could replace a file of the input: when `report_dir`, the directory that
// is to hold it (opened), is the input root or lies in one of the trees of
// `input`. A directory that could not be opened passes; a walk that fails
// fails with its cause.
Status refuse_report_in_input(Disk& disk, const std::string& report_path,
                              const DirHandle& report_dir,
                              const InputGuard& input);

// The same for a directory named by path, which need not exist yet.
Status refuse_report_path_in_input(Disk& disk, const std::string& report_path,
                                   const InputGuard& input);

// Fails (kRefused, "lies in the output directory <dir>") when the report
// would stand among the run's own output files, where a file of the run
// could replace it or it could replace one: when the directory that is to
// hold it is `out_dir`'s Annotations or JPEGImages, or, with `image_sets`,
// its ImageSets or a directory in that. Compared as resolved paths (the
// longest prefix that exists resolved, the rest as written), so that none
// of them need exist yet, and by identity where both exist.
Status refuse_report_in_output(Disk& disk, const std::string& report_path,
                               const std::string& out_dir, bool image_sets);

// `path` with its longest prefix that exists resolved (every symbolic link,
// "." and ".." in it) and the rest appended as written, less its "." parts;
// `path` itself when not even "." or "/" resolves.
std::string resolved_spelling(Disk& disk, const std::string& path);

// True when writing below `out_dir` could change what is read below
// `in_dir`: one of the roots, or of their "Annotations" and "JPEGImages"
// directories, lies inside one of the other tree's, directly or through a
// symbolic link. A path that cannot be resolved (missing, unreadable, a
// failed call) counts as overlapping, so that doubt means one thread.
bool trees_may_overlap(Disk& disk, const std::string& in_dir,
                       const std::string& out_dir);

}  // namespace annosift
