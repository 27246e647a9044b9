#pragma once

#include <optional>
#include <string>

#include "base/status.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"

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

// Fails (kRefused) when the report would be written into the input's
// annotations or images: when `report_dir`, the directory that is to hold
// it, is one of them.
Status refuse_report_in_input(const std::string& report_path,
                              const NamedId& report_dir,
                              const DatasetIds& input);

// Fails (kRefused) when the run's page would be written into the input's
// or the output's annotations or images: when `page_dir`, the directory
// that is to hold it, is one of them.
Status refuse_page_in_datasets(const std::string& page_path,
                               const NamedId& page_dir, const DatasetIds& input,
                               const DatasetIds& output);

// True when writing below `out_dir` could change what is read below
// `in_dir`: one of the roots, or of their "Annotations" and "JPEGImages"
// directories, lies inside one of the other tree's, directly or through a
// symbolic link. A path that cannot be resolved (missing, unreadable, a
// failed call) counts as overlapping, so that doubt means one thread.
bool trees_may_overlap(Disk& disk, const std::string& in_dir,
                       const std::string& out_dir);

}  // namespace annosift
