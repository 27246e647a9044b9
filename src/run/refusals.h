#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "base/layout.h"
#include "base/status.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"
#include "fs/input_guard.h"
#include "run/run_options.h"

namespace annosift {

// The four directories of a run, as paths, and the names of the two in
// either root: VOC's JPEGImages and Annotations, YOLO's images and labels.
struct DatasetDirs {
  std::string jpg_in_dir;
  std::string xml_in_dir;
  std::string jpg_out_dir;
  std::string xml_out_dir;
  std::string images_name;
  std::string samples_name;
};

DatasetDirs derive_dirs(const std::string& in_dir, const std::string& out_dir,
                        const std::string& images_name = kImagesDir,
                        const std::string& samples_name = kAnnotationsDir);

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

// Refuses, before anything is made, each of `dirs` that lies in one of the
// input's trees (see InputGuard), also through a symbolic link: one that
// exists, or, for one to be made, its deepest part that exists.
Status refuse_output_in_input(Disk& disk, const InputGuard& guard,
                              std::initializer_list<const std::string*> dirs);

// Fails (kRefused, "lies in the output directory <dir>") when `report_dir`,
// opened to hold the report `report_path`, is one of `out_dirs` (those not
// opened pass).
Status refuse_report_in_output_dirs(
    const std::string& report_path, const DirHandle& report_dir,
    std::initializer_list<const DirHandle*> out_dirs);

// Every refusal made before anything is: the output over the input
// (refuse_output_over_input(), refuse_output_in_input()) and the targets
// of `options` (refuse_targets()). `input` are the input's directories by
// identity, `guard` and `report_guard` as refuse_targets() takes them.
Status refuse_run(Disk& disk, const DatasetIds& input, const InputGuard& guard,
                  const InputGuard& report_guard, const std::string& out_dir,
                  const DatasetDirs& dirs, const RunOptions& options);

// The directories of the input at `in_dir` that no output may be written
// into: the root itself, and the trees of its Annotations, JPEGImages and
// ImageSets, as far as they exist.
InputGuard guard_input(Disk& disk, const std::string& in_dir);

// The directories of the input at `in_dir` that no report or page may be
// written into: the root with every directory below it, however deep, and
// within it the trees of its Annotations, JPEGImages and ImageSets, as far
// as they exist (which a refusal names where the directory lies in one).
InputGuard guard_input_for_reports(Disk& disk, const std::string& in_dir);

// Fails (kRefused, "lies in the input directory <dir>") when the report
// could replace a file of the input: when `report_dir`, the directory that
// is to hold it (opened), is the input root or lies anywhere below it
// (`input`, from guard_input_for_reports()), unless it is the output root
// `out_dir` or lies below that, where the run's own files are refused by
// refuse_report_in_output(). A directory that could not be opened passes;
// a walk that fails fails with its cause.
Status refuse_report_in_input(Disk& disk, const std::string& report_path,
                              const DirHandle& report_dir,
                              const InputGuard& input,
                              const std::string& out_dir);

// The same for a directory named by path, which need not exist yet.
Status refuse_report_path_in_input(Disk& disk, const std::string& report_path,
                                   const InputGuard& input,
                                   const std::string& out_dir);

// Fails (kRefused) when the report would stand among the run's own output
// files, where a file of the run could replace it or it could replace one:
// "lies in the output directory <dir>" when the directory that is to hold
// it is one of the dataset's (`dirs`: Annotations and JPEGImages, YOLO's
// labels and images), with `image_sets` its ImageSets or a directory in
// that, with the YOLO export its labels and with the VOC export its
// Annotations and JPEGImages; "is the export's <file>" when
// it is a file of `exports` in the output root (annotations.json,
// classes.txt, data.yaml), and "is the dataset's classes.txt" for a YOLO
// dataset's. Compared as resolved
// paths (the longest prefix that exists resolved, the rest as written; the
// last part as written, since the report replaces that name, not what a
// link there points to), so that none of them need exist yet, and by
// identity where both exist.
Status refuse_report_in_output(Disk& disk, const std::string& report_path,
                               const std::string& out_dir,
                               const DatasetDirs& dirs, bool image_sets,
                               const ExportFormats& exports);

// Fails (kRefused, "<page>: is the report too") when the report and the
// page name one file: the same resolved path, or the same name in the same
// directory by identity. Either empty passes.
Status refuse_report_at_page(Disk& disk, const std::string& report_path,
                             const std::string& page_path);

// Fails (kRefused, "<dir>: is the same directory as <input dir>" or "lies
// in the input directory <dir>") when, with the YOLO export, OUT_ROOT/labels
// (with the VOC export, OUT_ROOT/Annotations) already stands as a
// directory and is one of the input's directories or lies in one of their
// trees (`input`, from guard_input()), where the export's files would be
// written into the input. Nothing standing there passes.
Status refuse_export_in_input(Disk& disk, const std::string& out_dir,
                              const ExportFormats& exports,
                              const InputGuard& input);

// Fails, before anything is made, for a report or page at `path` whose
// directory cannot be reached (with the cause, as "<path>: No such file or
// directory"), unless that directory is `out_dir` and the run makes it
// (not `dry_run`).
Status refuse_missing_target_dir(Disk& disk, const std::string& path,
                                 const std::string& out_dir, bool dry_run);

// Every refusal above of where the report, the page and the export of
// `options` would go, in that order (a missing directory of the report or
// the page last), for a run into `out_dir` of the dataset's `dirs`;
// `guard` from guard_input(), `report_guard` from
// guard_input_for_reports().
Status refuse_targets(Disk& disk, const InputGuard& guard,
                      const InputGuard& report_guard,
                      const std::string& out_dir, const DatasetDirs& dirs,
                      const RunOptions& options);

// `path` with its longest prefix that exists resolved (every symbolic link,
// "." and ".." in it) and the rest appended as written, less its "." parts;
// `path` itself when not even "." or "/" resolves.
std::string resolved_spelling(Disk& disk, const std::string& path);

// True when writing below `out_dir` could change what is read below
// `in_dir`: one of the roots, or of their two directories (`images_name`
// and `samples_name`), lies inside one of the other tree's, directly or through
// a symbolic link. A path that cannot be resolved (missing, unreadable, a
// failed call) counts as overlapping, so that doubt means one thread.
bool trees_may_overlap(Disk& disk, const std::string& in_dir,
                       const std::string& out_dir,
                       const std::string& images_name = kImagesDir,
                       const std::string& samples_name = kAnnotationsDir);

}  // namespace annosift
