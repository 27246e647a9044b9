#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fs/disk.h"

namespace annosift {

// The file name of the image that pairs with `stem`: "<stem><ext>" for the
// first of `exts` under which something exists in `images_dir` (as
// path_exists() judges), or "" when there is none. Makes one stat() call
// per extension tried.
std::string paired_image(Disk& disk, const std::string& images_dir,
                         std::string_view stem,
                         const std::vector<std::string>& exts);

}  // namespace annosift
