#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "fs/disk.h"
#include "image_sets/image_set_filter.h"

namespace annosift {

// What the input's image directory holds beside the images the entries
// paired, found by listing it once after the entries.
struct ImageDirFindings {
  // One line, "annosift: note: ...\n", when entries had no image but the
  // directory holds images of their stems under other extensions; "" when
  // none do.
  std::string note;
  // With `paired`: the images (by their extension, of any known format)
  // that no entry paired, in byte order of their names.
  std::vector<std::string> orphans;
};

// Lists `images_dir` once. `missing_stems` are the stems of the entries
// that had no image under any of `image_exts`; the note counts those that
// have an image file under another extension (a case variant of one tried
// counts too: ".JPG" beside ".jpg"), and names those extensions by how
// many files have each (and the directory by its last part):
//   annosift: note: 13 entries had no .jpg image, but JPEGImages holds
//   10 .png and 3 .JPG files of their stems (see --image-ext)
// (one line). With `paired` (the file names of the images the entries
// paired, frozen), also finds the orphans. Fails, leaving *found empty, when
// the directory cannot be listed.
Status look_at_image_dir(Disk& disk, const std::string& images_dir,
                         const std::vector<std::string>& missing_stems,
                         const std::vector<std::string>& image_exts,
                         const StemSet* paired, ImageDirFindings* found);

}  // namespace annosift
