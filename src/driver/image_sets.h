#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "driver/image_set_filter.h"
#include "fs/disk.h"

namespace annosift {

// What carrying one split list over found.
struct ImageSetResult {
  std::string path;    // "ImageSets/<dir>/<name>.txt", below either root
  uint64_t lines = 0;  // lines in the input's list
  uint64_t kept = 0;   // lines written to the output's
};

// Carries the split lists of `in_root` over to `out_root`: each regular
// file `in_root`/ImageSets/<dir>/<name>.txt (symbolic links followed; any
// other name or kind of file, and anything directly in ImageSets or
// further down, is left alone) is read through an ImageSetFilter over
// `stems` and, with `write`, written whole to `out_root`/ImageSets/<dir>/
// <name>.txt, replacing whatever file stands there. Directories and lists
// are taken in the byte order of their names; one result per list is
// appended to `*results`. Without `in_root`/ImageSets there is nothing to
// do.
//
// Every list is staged (one open descriptor each) before the first is put
// in place, so that a failure while reading or staging leaves none in
// place, only the output directories made for them; a failure while
// putting them in place leaves those before it. Fails naming the path when
// a directory cannot be listed, made or opened or a list cannot be read or
// written. Refuses an output directory (ImageSets or ImageSets/<dir>) that
// is one of the input's (its root, Annotations, JPEGImages, ImageSets or a
// directory in it), before making anything (also without `write`) and
// again on each directory as opened, through which its lists are written.
// With `sync` (and `write`), every list is flushed to disk before it is put
// in place, and the directories that hold them once all are.
// `*results` is unspecified after a failure.
Status carry_image_sets(Disk& disk, const std::string& in_root,
                        const std::string& out_root, const StemSet& stems,
                        bool write, bool sync,
                        std::vector<ImageSetResult>* results);

}  // namespace annosift
