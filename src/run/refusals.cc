#include "run/refusals.h"

#include <sys/stat.h>

#include <initializer_list>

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

Status refuse_report_in_input(const std::string& report_path,
                              const NamedId& report_dir,
                              const DatasetIds& input) {
  if (!report_dir.id) return Status();
  for (const NamedId* in : {&input.xml, &input.jpg}) {
    if (in->id == report_dir.id) {
      return Status::Refused(report_path,
                             "lies in the input directory " + *in->path);
    }
  }
  return Status();
}

Status refuse_page_in_datasets(const std::string& page_path,
                               const NamedId& page_dir, const DatasetIds& input,
                               const DatasetIds& output) {
  Status s = refuse_report_in_input(page_path, page_dir, input);
  if (!s.ok() || !page_dir.id) return s;
  for (const NamedId* out : {&output.xml, &output.jpg}) {
    if (out->id == page_dir.id) {
      return Status::Refused(page_path,
                             "lies in the output directory " + *out->path);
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
