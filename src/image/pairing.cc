/*
 * Builds one candidate name per extension and stops at the first that exists, so the order of exts
 * sets the preference.
 */
#include "image/pairing.h"

#include "fs/file_ops.h"
#include "fs/path.h"

namespace annosift {

std::string paired_image(Disk& disk, const std::string& images_dir,
                         std::string_view stem,
                         const std::vector<std::string>& exts) {
  std::string name;
  for (const std::string& ext : exts) {
    // Drops the extension tried before.
    name.assign(stem);
    name += ext;
    if (path_exists(disk, path_join(images_dir, name))) return name;
  }
  return std::string();
}

}  // namespace annosift
