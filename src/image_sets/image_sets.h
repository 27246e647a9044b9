#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"
#include "fs/input_guard.h"
#include "image_sets/image_set_filter.h"

namespace annosift {

// What carrying one split list over found.
struct ImageSetResult {
  std::string path;    // "ImageSets/<dir>/<name>.txt", below either root
  uint64_t lines = 0;  // lines in the input's list
  uint64_t kept = 0;   // lines written to the output's
};

// One directory of split lists: ImageSets/<name>, and the file names of
// its lists in byte order.
struct ImageSetDir {
  std::string name;
  std::vector<std::string> lists;
};

// The split lists of a dataset, found before the run, and the directories
// of the input that no list may be written into.
struct ImageSets {
  std::vector<ImageSetDir> dirs;  // in byte order of their names
  // The root, and the trees of Annotations, JPEGImages and ImageSets (each
  // of its dirs also by itself, so that a refusal names the one it is).
  InputGuard inputs;
};

// Finds the split lists of `in_root`: each regular file `in_root`/
// ImageSets/<dir>/<name>.txt (symbolic links followed; any other name or
// kind of file, and anything directly in ImageSets or further down, is
// left alone). Without `in_root`/ImageSets there is none. Fails naming the
// path when a directory cannot be listed or queried, and refuses (making
// nothing) an output directory of them, `out_root`/ImageSets or
// `out_root`/ImageSets/<dir>, that is one of the input's directories or
// lies in its Annotations, JPEGImages or ImageSets (through a symbolic
// link, say).
Status find_image_sets(Disk& disk, const std::string& in_root,
                       const std::string& out_root, ImageSets* sets);

// Fails (kIoError, EMFILE) when carrying the lists of `sets` over could run
// out of open descriptors: every list is staged, one descriptor each, and
// each directory of them opened, before the first is put in place, on top
// of what the process holds now and what a run holds meanwhile. Meant to
// be asked before the first entry, so that such a run fails with nothing
// created instead of at its end; `in_root` names the lists in the message.
Status check_room_for_lists(Disk& disk, const ImageSets& sets,
                            const std::string& in_root);

// Carries the lists found by find_image_sets() over: each is read through
// an ImageSetFilter over `stems` and, with `write`, written whole to
// ImageSets/<dir>/<name>.txt in the output root open as `out_root`,
// replacing whatever file stands there. One result per list is appended to
// `*results`, in the order of `sets`.
//
// The output's ImageSets and each directory in it are made and opened
// relative to `out_root` (mkdirat, openat), never by path, and each is
// checked as opened against `sets.inputs` before anything is made in it or
// written through it, so that a symbolic link planted at any of them while
// the run goes on cannot lead a list, or a new directory, into the input.
//
// Every list is staged (one open descriptor each) before the first is put
// in place, so that a failure while reading or staging leaves none in
// place, only the output directories made for them; a failure while
// putting them in place leaves those before it. Fails naming the path when
// a directory cannot be made or opened or a list cannot be read or
// written; refuses an output directory that is one of `sets.inputs`, or
// lies in one of its trees, as opened, through which its lists are
// written. With `sync` (and `write`),
// every list is flushed to disk before it is put in place, and the
// directories that hold them once all are. `*results` is unspecified after
// a failure.
Status carry_image_sets(Disk& disk, const ImageSets& sets,
                        const std::string& in_root, const DirHandle& out_root,
                        const StemSet& stems, bool write, bool sync,
                        std::vector<ImageSetResult>* results);

// New split lists (--split): writes each of `texts` as the file
// `names`[k] + ".txt" in the directory `dir` below the output root open
// as `out_root` (`dir` a path of one or two names, made where missing and
// opened relative to `out_root`, each checked against `inputs` as
// carry_image_sets() checks its own; "" for the root itself), replacing
// whatever file stands there. Every list is staged before the first is put
// in place; with `sync` each is flushed first, and the directory once all
// are. Fails naming the path.
Status write_split_lists(Disk& disk, const DirHandle& out_root,
                         const std::string& dir, const InputGuard& inputs,
                         const std::vector<std::string>& names,
                         const std::vector<std::string>& texts, bool sync);

// The splits of a dataset and the images in each: the lists of
// ImageSets/Main whose names hold no '_' (train, val, trainval, test; a
// list such as person_train, of one class, repeats one of them with a
// field more), by their names without ".txt", in byte order.
struct SplitMembership {
  std::vector<std::string> names;
  // The splits (indices into `names`, rising) of each stem listed.
  std::map<std::string, std::vector<uint16_t>, std::less<>> of_stem;
};

// Reads the splits of the lists `sets` holds into *splits: each line's first
// field (after any leading blanks; a blank line names none) is a stem of
// that split. Fails naming the list that cannot be read; at most 65,535
// splits are read, the rest left out.
Status read_split_membership(Disk& disk, const ImageSets& sets,
                             const std::string& in_root,
                             SplitMembership* splits);

}  // namespace annosift
