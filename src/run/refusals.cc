/*
 * Decides whether a run's outputs, report or page would land on its input or on one another, and
 * returns a Refused status naming the path if so. refuse_run() chains the checks made by path,
 * each running only while the status is ok, so the first refusal is the one reported. Directories
 * are compared by file identity, which needs them to exist, and in places also by resolved
 * spelling, which covers paths still to be made. What the input occupies is held in an InputGuard,
 * which guard_input() or guard_input_for_reports() must build beforehand.
 */
#include "run/refusals.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <initializer_list>
#include <vector>

#include "base/layout.h"
#include "fs/path.h"

namespace annosift {
namespace {

// Fails when `out` is the same directory as one of `ins`, naming the first
// it is.
Status refuse_same_directory(const NamedId& out,
                             std::initializer_list<NamedId> ins) {
  // An output without an id has no identity to match, so it passes. Inputs without one need no
  // test, since an empty optional never equals a filled one.
  if (!out.id) return Status();
  for (const NamedId& in : ins) {
    if (in.id == out.id) {
      return Status::Refused(*out.path, "is the same directory as " + *in.path);
    }
  }
  return Status();
}

// Whether `inner` is `outer` or lies below it, by whole path components: "/a/b" is within "/a",
// "/ab" is not. The root is a case of its own because it already ends in the slash looked for
// after the prefix. This compares text alone, so both paths must be resolved first.
bool within(const std::string& inner, const std::string& outer) {
  return inner.compare(0, outer.size(), outer) == 0 &&
         (inner.size() == outer.size() || inner[outer.size()] == '/' ||
          outer == "/");
}

}  // namespace

// The braces fill DatasetDirs by position, so the order must follow its fields: images before
// samples, input before output.
DatasetDirs derive_dirs(const std::string& in_dir, const std::string& out_dir,
                        const std::string& images_name,
                        const std::string& samples_name) {
  return {path_join(in_dir, images_name),
          path_join(in_dir, samples_name),
          path_join(out_dir, images_name),
          path_join(out_dir, samples_name),
          images_name,
          samples_name};
}

// The result points at `path` instead of copying it, so the string must outlive the NamedId. Any
// failure of Stat, not just a missing directory, gives an empty id.
NamedId id_of_path(Disk& disk, const std::string& path) {
  struct stat st;
  if (disk.Stat(path.c_str(), &st) != 0) return {std::nullopt, &path};
  return {file_id(st), &path};
}

NamedId id_of_handle(const DirHandle& dir) {
  if (dir.fd() < 0) return {std::nullopt, &dir.path()};
  return {dir.id(), &dir.path()};
}

DatasetIds ids_of_paths(Disk& disk, const std::string& root,
                        const std::string& xml, const std::string& jpg) {
  return {id_of_path(disk, root), id_of_path(disk, xml), id_of_path(disk, jpg)};
}

// Each output subdirectory is held against its own counterpart first, so that one is named when
// several inputs are the same directory. The output root is held against the input root alone;
// lying deeper in the input is for refuse_output_in_input() to find.
Status refuse_output_over_input(const DatasetIds& in, const DatasetIds& out) {
  Status s = refuse_same_directory(out.root, {in.root});
  if (s.ok()) s = refuse_same_directory(out.xml, {in.xml, in.jpg, in.root});
  if (s.ok()) s = refuse_same_directory(out.jpg, {in.jpg, in.xml, in.root});
  return s;
}

InputGuard guard_input(Disk& disk, const std::string& in_dir) {
  InputGuard guard;
  // The root is added with add_dir() and not as a tree, because an output root may lie inside the
  // input root.
  guard.add_dir(disk, in_dir);
  for (const char* tree : {kAnnotationsDir, kImagesDir, kImageSetsDir}) {
    guard.add_tree(disk, path_join(in_dir, tree));
  }
  return guard;
}

InputGuard guard_input_for_reports(Disk& disk, const std::string& in_dir) {
  InputGuard guard;
  // The trees first, so that a refusal names the deepest that holds it.
  for (const char* tree : {kAnnotationsDir, kImagesDir, kImageSetsDir}) {
    guard.add_tree(disk, path_join(in_dir, tree));
  }
  // Unlike in guard_input(), the root counts as a whole tree here, so a report anywhere below it
  // is found.
  guard.add_tree(disk, in_dir);
  return guard;
}

Status refuse_report_in_input(Disk& disk, const std::string& report_path,
                              const DirHandle& report_dir,
                              const InputGuard& input,
                              const std::string& out_dir) {
  // A directory that is not open cannot be placed, so it passes here; refuse_missing_target_dir()
  // reports one that does not exist.
  if (report_dir.fd() < 0) return Status();
  const std::string* hit = nullptr;
  bool same = false;
  Status s = input.find(disk, report_dir.fd(), report_dir.id(),
                        report_dir.path(), &hit, &same);
  if (!s.ok() || hit == nullptr) return s;
  // The output root may lie in the input root; what the run writes there is
  // its own.
  InputGuard own;
  // With input /d and output /d/out, a report in /d/out hits /d above but is let through by this
  // second guard, while one in /d itself is refused.
  own.add_tree(disk, out_dir);
  const std::string* in_own = nullptr;
  s = own.find(disk, report_dir.fd(), report_dir.id(), report_dir.path(),
               &in_own, &same);
  if (!s.ok() || in_own != nullptr) return s;
  return Status::Refused(report_path, "lies in the input directory " + *hit);
}

Status refuse_report_path_in_input(Disk& disk, const std::string& report_path,
                                   const InputGuard& input,
                                   const std::string& out_dir) {
  const std::string dir = parent_dir(report_path);
  DirHandle handle(disk);
  // The result of open() is not needed: on failure the handle has no descriptor, which
  // refuse_report_in_input() tests for.
  handle.open(AT_FDCWD, dir, dir);
  return refuse_report_in_input(disk, report_path, handle, input, out_dir);
}

// Resolves the longest part of `path` that exists and puts the rest back on as spelled. If /a/link
// leads to /m and holds no "new", then /a/link/new/sub gives /m/new/sub. When not even "/" or "."
// resolves, the path comes back unchanged.
std::string resolved_spelling(Disk& disk, const std::string& path) {
  std::string head = path;
  std::vector<std::string> tail;  // the parts that do not exist, last first
  for (;;) {
    std::string resolved;
    if (disk.RealPath(head.c_str(), &resolved) == 0) {
      for (auto part = tail.rbegin(); part != tail.rend(); ++part) {
        resolved = path_join(resolved, *part);
      }
      return resolved;
    }
    if (head == "/" || head == ".") return path;
    const std::string part(base_name(head));
    // Empty and "." parts name no directory of their own, and keeping them would make equal paths
    // differ in spelling.
    if (!part.empty() && part != ".") tail.push_back(part);
    head = parent_dir(head);
  }
}

Status refuse_report_in_output(Disk& disk, const std::string& report_path,
                               const std::string& out_dir,
                               const DatasetDirs& dirs, bool image_sets,
                               const ExportFormats& exports) {
  const std::string report_dir = parent_dir(report_path);
  const std::string resolved = resolved_spelling(disk, report_dir);
  const NamedId report_id = id_of_path(disk, report_dir);
  std::vector<std::string> outputs = {dirs.xml_out_dir, dirs.jpg_out_dir};
  if (exports.yolo) {
    outputs.push_back(path_join(out_dir, kLabelsDir));
    outputs.push_back(path_join(out_dir, kImagesLink));
  }
  if (exports.voc) {
    outputs.push_back(path_join(out_dir, kAnnotationsDir));
    outputs.push_back(path_join(out_dir, kImagesDir));
  }
  // This must stay the last entry added, since `below` recognises it by outputs.back().
  if (image_sets) outputs.push_back(path_join(out_dir, kImageSetsDir));
  for (const std::string& out : outputs) {
    const std::string out_resolved = resolved_spelling(disk, out);
    // The lists go one level down in ImageSets.
    const bool below =
        out == outputs.back() && image_sets &&
        resolved.size() > out_resolved.size() &&
        within(resolved, out_resolved) &&
        resolved.find('/', out_resolved.size() + 1) == std::string::npos;
    const NamedId out_id = id_of_path(disk, out);
    // Spelling finds directories that do not exist yet, identity finds one directory under two
    // names. For `below`, a report in ImageSets/Main is refused, but one in ImageSets/Main/x is
    // not, because another slash follows.
    if (resolved == out_resolved || below ||
        (report_id.id && report_id.id == out_id.id)) {
      return Status::Refused(report_path,
                             "lies in the output directory " + out);
    }
  }
  std::vector<const char*> files;
  if (exports.coco) files.push_back(kCocoFile);
  if (exports.yolo) {
    files.insert(files.end(), {kClassesFile, kYamlFile, kTrainList, kValList,
                               kTestList, kDarknetData});
  }
  const std::string name(base_name(report_path));
  // The files below are written straight into the output root, so their names clash only with a
  // report placed there.
  const bool in_root =
      resolved == resolved_spelling(disk, out_dir) ||
      (report_id.id && report_id.id == id_of_path(disk, out_dir).id);
  for (const char* file : files) {
    if (in_root && name == file) {
      return Status::Refused(report_path,
                             "is the export's " + path_join(out_dir, file));
    }
  }
  // A YOLO dataset's own classes.txt.
  if (in_root && dirs.samples_name == kLabelsDir && name == kClassesFile) {
    return Status::Refused(
        report_path, "is the dataset's " + path_join(out_dir, kClassesFile));
  }
  return Status();
}

// Only the parent directories are looked up, so the check works before either file exists.
// Different base names can't be one file here, which settles most calls without touching the disk.
Status refuse_report_at_page(Disk& disk, const std::string& report_path,
                             const std::string& page_path) {
  if (report_path.empty() || page_path.empty() ||
      base_name(report_path) != base_name(page_path)) {
    return Status();
  }
  const std::string report_dir = parent_dir(report_path);
  const std::string page_dir = parent_dir(page_path);
  const NamedId report_id = id_of_path(disk, report_dir);
  const NamedId page_id = id_of_path(disk, page_dir);
  if (resolved_spelling(disk, report_dir) ==
          resolved_spelling(disk, page_dir) ||
      (report_id.id && report_id.id == page_id.id)) {
    return Status::Refused(page_path, "is the report too");
  }
  return Status();
}

Status refuse_export_in_input(Disk& disk, const std::string& out_dir,
                              const ExportFormats& exports,
                              const InputGuard& input) {
  std::vector<const char*> dirs;
  if (exports.yolo) dirs.push_back(kLabelsDir);
  if (exports.voc) dirs.push_back(kAnnotationsDir);
  for (const char* name : dirs) {
    const std::string path = path_join(out_dir, name);
    DirHandle dir(disk);
    // A directory that cannot be opened is skipped; refuse_run() has by then checked the output
    // root it would be made in.
    if (!dir.open(AT_FDCWD, path, path)) continue;
    if (Status s = input.refuse(disk, dir); !s.ok()) return s;
  }
  return Status();
}

Status refuse_missing_target_dir(Disk& disk, const std::string& path,
                                 const std::string& out_dir, bool dry_run) {
  const std::string dir = parent_dir(path);
  struct stat st;
  if (disk.Stat(dir.c_str(), &st) == 0) return Status();
  // Saved at once, because the lookups in resolved_spelling() may overwrite errno.
  const int err = errno;
  // A missing output root is accepted as the target's directory, except in a dry run, where it is
  // an error like any other missing directory.
  if (!dry_run &&
      resolved_spelling(disk, dir) == resolved_spelling(disk, out_dir)) {
    return Status();
  }
  return Status::IoError(path, err);
}

Status refuse_targets(Disk& disk, const InputGuard& guard,
                      const InputGuard& report_guard,
                      const std::string& out_dir, const DatasetDirs& dirs,
                      const RunOptions& options) {
  Status s = refuse_export_in_input(disk, out_dir, options.exports, guard);
  for (const std::string* path : {&options.report_path, &options.html_path}) {
    if (s.ok() && !path->empty()) {
      s = refuse_report_path_in_input(disk, *path, report_guard, out_dir);
    }
    if (s.ok() && !path->empty()) {
      s = refuse_report_in_output(disk, *path, out_dir, dirs,
                                  options.image_sets, options.exports);
    }
  }
  if (s.ok()) {
    s = refuse_report_at_page(disk, options.report_path, options.html_path);
  }
  // Checked last, so that a refusal over where a target lies comes before an error about its
  // missing directory.
  for (const std::string* path : {&options.report_path, &options.html_path}) {
    if (s.ok() && !path->empty()) {
      s = refuse_missing_target_dir(disk, *path, out_dir, options.dry_run);
    }
  }
  return s;
}

// Errs towards true: an output directory that does not exist yet cannot be resolved and so counts
// as overlapping. The subdirectories are resolved as well as the roots, since a link may lead them
// elsewhere.
bool trees_may_overlap(Disk& disk, const std::string& in_dir,
                       const std::string& out_dir,
                       const std::string& images_name,
                       const std::string& samples_name) {
  const DatasetDirs dirs =
      derive_dirs(in_dir, out_dir, images_name, samples_name);
  const std::string* const ins[] = {&in_dir, &dirs.jpg_in_dir,
                                    &dirs.xml_in_dir};
  const std::string* const outs[] = {&out_dir, &dirs.jpg_out_dir,
                                     &dirs.xml_out_dir};
  std::string in_resolved[3], out_resolved[3];
  for (int k = 0; k < 3; ++k) {
    // A path that cannot be resolved might lie anywhere.
    if (disk.RealPath(ins[k]->c_str(), &in_resolved[k]) != 0 ||
        disk.RealPath(outs[k]->c_str(), &out_resolved[k]) != 0) {
      return true;
    }
  }
  for (const std::string& in : in_resolved) {
    for (const std::string& out : out_resolved) {
      // Both directions matter: the output may lie in the input, or the input in the output.
      if (within(in, out) || within(out, in)) return true;
    }
  }
  return false;
}

Status refuse_output_in_input(Disk& disk, const InputGuard& guard,
                              std::initializer_list<const std::string*> dirs) {
  for (const std::string* path : dirs) {
    DirHandle dir(disk);
    Status s;
    if (dir.open(AT_FDCWD, *path, *path)) {
      s = guard.refuse(disk, dir);
    } else {
      // To be made: where its deepest existing part lies.
      std::string head = parent_dir(*path);
      // For /d/a/b/c with only /d present, this tries /d/a/b, then /d/a, and stops with /d open.
      // The tests for "/" and "." end the climb when nothing opens.
      while (!dir.open(AT_FDCWD, head, head) && head != "/" && head != ".") {
        head = parent_dir(head);
      }
      s = guard.refuse_below(disk, dir, *path);
    }
    if (!s.ok()) return s;
  }
  return Status();
}

// Works on handles already opened, by identity alone; an output directory that is not open is
// passed over.
Status refuse_report_in_output_dirs(
    const std::string& report_path, const DirHandle& report_dir,
    std::initializer_list<const DirHandle*> out_dirs) {
  for (const DirHandle* dir : out_dirs) {
    if (dir->fd() >= 0 && dir->id() == report_dir.id()) {
      return Status::Refused(report_path,
                             "lies in the output directory " + dir->path());
    }
  }
  return Status();
}

// Starts with the exact matches, so an output that is an input directory is refused as the same
// directory before the wider search for one lying inside the input.
Status refuse_run(Disk& disk, const DatasetIds& input, const InputGuard& guard,
                  const InputGuard& report_guard, const std::string& out_dir,
                  const DatasetDirs& dirs, const RunOptions& options) {
  Status s = refuse_output_over_input(
      input, ids_of_paths(disk, out_dir, dirs.xml_out_dir, dirs.jpg_out_dir));
  if (s.ok()) {
    s = refuse_output_in_input(
        disk, guard, {&out_dir, &dirs.xml_out_dir, &dirs.jpg_out_dir});
  }
  if (s.ok()) {
    s = refuse_targets(disk, guard, report_guard, out_dir, dirs, options);
  }
  return s;
}

}  // namespace annosift
