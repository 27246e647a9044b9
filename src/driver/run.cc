/*
 * Cleans a dataset from one root into another. run_job() refuses an output that is the input,
 * makes the output directories, lists the annotations and takes them one by one: an entry without
 * its image is reported and skipped, any other is filtered into a tree and passed on with its
 * image to be written. The counters gather over the whole loop and feed the closing summary. The
 * first failed Status ends the run, without a summary and without undoing earlier entries.
 */
#include "driver/run.h"

#include <vector>

#include "annotation/filter.h"
#include "annotation/xml_tree.h"
#include "base/run_counters.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "output/output.h"

namespace annosift {
namespace {

constexpr const char* kImagesDir = "JPEGImages";
constexpr const char* kAnnotationsDir = "Annotations";

struct DatasetDirs {
  std::string jpg_in_dir;
  std::string xml_in_dir;
  std::string jpg_out_dir;
  std::string xml_out_dir;
};

DatasetDirs derive_dirs(const std::string& in_dir, const std::string& out_dir) {
  return {path_join(in_dir, kImagesDir), path_join(in_dir, kAnnotationsDir),
          path_join(out_dir, kImagesDir), path_join(out_dir, kAnnotationsDir)};
}

// Fails when `out` and `in` both exist and are the same directory, however
// they are spelled.
Status refuse_same_directory(Disk& disk, const std::string& in,
                             const std::string& out) {
  struct stat in_st, out_st;
  // A path that cannot be examined, such as an output not made yet, counts as different.
  if (disk.Stat(in.c_str(), &in_st) != 0 ||
      disk.Stat(out.c_str(), &out_st) != 0) {
    return Status();
  }
  // Device and inode together identify a directory, so "d" and "./d" match although the strings
  // differ.
  if (in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
    return Status::IoError(out, "is the same directory as " + in, 0);
  }
  return Status();
}

Status refuse_output_over_input(Disk& disk, const std::string& in_dir,
                                const std::string& out_dir,
                                const DatasetDirs& dirs) {
  // Different roots are not enough: a subdirectory of the output can still lead to the input's,
  // for instance through a symbolic link.
  Status s = refuse_same_directory(disk, in_dir, out_dir);
  if (s.ok()) s = refuse_same_directory(disk, dirs.xml_in_dir, dirs.xml_out_dir);
  if (s.ok()) s = refuse_same_directory(disk, dirs.jpg_in_dir, dirs.jpg_out_dir);
  return s;
}

Status ensure_dir(Disk& disk, const std::string& path) {
  if (path_exists(disk, path)) return Status();
  return make_dirs(disk, path);
}

}  // namespace

Status run_job(Disk& disk, const std::string& in_dir,
               const std::string& out_dir, Reporter* reporter) {
  const DatasetDirs dirs = derive_dirs(in_dir, out_dir);
  // This comes before any directory is made, so a refused run leaves nothing behind.
  Status s = refuse_output_over_input(disk, in_dir, out_dir, dirs);
  if (s.ok()) s = ensure_dir(disk, out_dir);
  if (s.ok()) s = ensure_dir(disk, dirs.jpg_out_dir);
  if (s.ok()) s = ensure_dir(disk, dirs.xml_out_dir);
  if (!s.ok()) return s;

  std::vector<std::string> names;
  s = list_dir(disk, dirs.xml_in_dir, &names);
  if (!s.ok()) return s;
  // Skipped entries count here too, as each report gives its position i out of num.
  const size_t num = names.size();

  RunCounters counters;
  Document tree;
  std::string scratch;
  for (size_t i = 0; i < num; ++i) {
    // A view into names[i], so names must not change while the loop runs.
    const std::string_view name = split_stem(names[i]);
    const std::string jpg_in_file =
        path_join(dirs.jpg_in_dir, std::string(name) + ".jpg");
    if (!path_exists(disk, jpg_in_file)) {
      s = reporter->report_entry(i, num, name, EntryOutcome::image_missing);
      if (!s.ok()) return s;
      continue;
    }
    s = filter_annotation(disk, dirs.xml_in_dir, name, &counters, &tree);
    if (!s.ok()) return s;
    s = output_cleaned_pair(disk, tree, name, i, num, jpg_in_file,
                            dirs.xml_out_dir, dirs.jpg_out_dir, &counters,
                            reporter, &scratch);
    if (!s.ok()) return s;
  }
  return reporter->report_summary(counters);
}

}  // namespace annosift
