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
  if (!out.id) return Status();
  for (const NamedId& in : ins) {
    if (in.id == out.id) {
      return Status::Refused(*out.path, "is the same directory as " + *in.path);
    }
  }
  return Status();
}

bool within(const std::string& inner, const std::string& outer) {
  return inner.compare(0, outer.size(), outer) == 0 &&
         (inner.size() == outer.size() || inner[outer.size()] == '/' ||
          outer == "/");
}

}  // namespace

DatasetDirs derive_dirs(const std::string& in_dir, const std::string& out_dir) {
  return {path_join(in_dir, kImagesDir), path_join(in_dir, kAnnotationsDir),
          path_join(out_dir, kImagesDir), path_join(out_dir, kAnnotationsDir)};
}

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

Status refuse_output_over_input(const DatasetIds& in, const DatasetIds& out) {
  Status s = refuse_same_directory(out.root, {in.root});
  if (s.ok()) s = refuse_same_directory(out.xml, {in.xml, in.jpg, in.root});
  if (s.ok()) s = refuse_same_directory(out.jpg, {in.jpg, in.xml, in.root});
  return s;
}

InputGuard guard_input(Disk& disk, const std::string& in_dir) {
  InputGuard guard;
  guard.add_dir(disk, in_dir);
  for (const char* tree : {kAnnotationsDir, kImagesDir, kImageSetsDir}) {
    guard.add_tree(disk, path_join(in_dir, tree));
  }
  return guard;
}

Status refuse_report_in_input(Disk& disk, const std::string& report_path,
                              const DirHandle& report_dir,
                              const InputGuard& input) {
  if (report_dir.fd() < 0) return Status();
  const std::string* hit = nullptr;
  bool same = false;
  Status s = input.find(disk, report_dir.fd(), report_dir.id(),
                        report_dir.path(), &hit, &same);
  if (!s.ok() || hit == nullptr) return s;
  return Status::Refused(report_path, "lies in the input directory " + *hit);
}

Status refuse_report_path_in_input(Disk& disk, const std::string& report_path,
                                   const InputGuard& input) {
  const std::string dir = parent_dir(report_path);
  DirHandle handle(disk);
  handle.open(AT_FDCWD, dir, dir);
  return refuse_report_in_input(disk, report_path, handle, input);
}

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
    if (!part.empty() && part != ".") tail.push_back(part);
    head = parent_dir(head);
  }
}

Status refuse_report_in_output(Disk& disk, const std::string& report_path,
                               const std::string& out_dir, bool image_sets) {
  const std::string report_dir = parent_dir(report_path);
  const std::string resolved = resolved_spelling(disk, report_dir);
  const NamedId report_id = id_of_path(disk, report_dir);
  std::vector<std::string> outputs = {path_join(out_dir, kAnnotationsDir),
                                      path_join(out_dir, kImagesDir)};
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
    if (resolved == out_resolved || below ||
        (report_id.id && report_id.id == out_id.id)) {
      return Status::Refused(report_path,
                             "lies in the output directory " + out);
    }
  }
  return Status();
}

bool trees_may_overlap(Disk& disk, const std::string& in_dir,
                       const std::string& out_dir) {
  const DatasetDirs dirs = derive_dirs(in_dir, out_dir);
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
      if (within(in, out) || within(out, in)) return true;
    }
  }
  return false;
}

}  // namespace annosift
