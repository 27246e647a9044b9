/*
 * Maps between the file names of a dataset entry: from a listed name to its stem, and from a stem
 * to its annotation and its existing image.
 */
#include "driver/dataset.h"

#include "fs/file_ops.h"
#include "fs/path.h"

namespace annosift {

std::string_view split_stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return name;
  const size_t first_non_dot = name.find_first_not_of('.');
  // In "..x" the last dot is at 1, before the "x" at 2, so the name stays whole.
  if (first_non_dot == std::string_view::npos || dot < first_non_dot) {
    return name;
  }
  return name.substr(0, dot);
}

std::string annotation_name(std::string_view stem) {
  return std::string(stem) + ".xml";
}

std::string paired_image(Disk& disk, const std::string& images_dir,
                         std::string_view stem,
                         const std::vector<std::string>& exts) {
  std::string name;
  // The order of exts is the order of preference.
  for (const std::string& ext : exts) {
    name.assign(stem);
    name += ext;
    if (path_exists(disk, path_join(images_dir, name))) return name;
  }
  return std::string();
}

}  // namespace annosift
