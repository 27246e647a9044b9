#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"
#include "fs/input_guard.h"
#include "output/staged_file.h"

namespace annosift {

// Where the output of a run goes: its two directories, opened once, and
// the input's directories, which no copy may go into.
struct OutputDirs {
  const DirHandle& xml;
  const DirHandle& jpg;
  InputGuard input;
  // Flush every file to disk before it is put in place, and a directory
  // that receives an image copy inside it once the copy is there (the two
  // directories themselves are the caller's to flush).
  bool sync = false;
};

// The output of one paired entry, prepared but not yet visible: for a kept
// entry (at least one object left directly under the root, or under
// --keep-empty any annotation) the cleaned annotation and the copy of the
// image, both staged in the directories that receive them.
struct PreparedPair {
  explicit PreparedPair(Disk& disk) : xml(disk), jpg_dir(disk), jpg(disk) {}

  // Set by the caller for a dry run: the pair is judged, but nothing is
  // staged and nothing put in place.
  bool judge_only = false;
  // Set by the pipeline, which alone decides it (run/pipeline.cc): once
  // staged, the files go in place at once where their names are free
  // (StagedFile::place_if_absent()), the image first, and the annotation
  // only once the image is in.
  bool place_ahead = false;
  // Set by the caller: the entry has an annotation file of its own beside
  // its image; without one (a format of one file for the dataset) only
  // the image is staged and placed.
  bool with_annotation = true;
  bool kept = false;
  // Set by the caller for an image kept without an annotation of its own
  // (a background image): only the image is staged and placed.
  bool image_only = false;
  bool sync = false;  // OutputDirs::sync of the staging
  StagedFile xml;
  DirHandle jpg_dir;  // a directory at the image's output path, when one is
  StagedFile jpg;
  std::string jpg_in_file;
  struct stat jpg_in_stat {};
  // Set by the caller that has the image open already (to check it), with
  // jpg_in_stat its status: staging copies from this descriptor, from its
  // start, instead of opening the image again, and leaves it open. With
  // jpg_in_bytes (the whole image, read from it), those bytes are written
  // instead and the descriptor is not read again.
  int jpg_in_fd = -1;
  const std::string* jpg_in_bytes = nullptr;

  // Drops the staged files, unplaced.
  void discard() {
    xml.discard();
    jpg.discard();
  }
};

// Stages the two files of a kept entry (`xml_text` is the cleaned
// annotation, unused with pair->image_only; nullptr for an entry that is
// dropped, which stages nothing):
// `*xml_text` for `xml_out_file` and a copy of `jpg_in_file`, with the
// same bytes and permission bits, for `jpg_out_file`. The two paths name
// files in `dirs.xml` and `dirs.jpg`, where every call is made. A
// directory standing at `jpg_out_file` (also through a symbolic link, also
// on another file system) receives the copy inside it, under the source's
// file name; staging fails (kRefused) with "is a directory of the input
// dataset" when that directory is one of `dirs.input` or lies in one of its
// trees (found from the opened directory), and with "changed while it was
// being copied" when the image's size or change time differ after the copy
// from those it had when it was opened. Nothing becomes visible in the
// output dataset, whether it succeeds or fails, except what
// pair->place_ahead puts in place (the copy is then staged in `dirs.jpg`
// first, and a directory at `jpg_out_file` asked for only when the copy
// cannot go in there); on failure the files staged so far stay in `*pair`,
// unplaced, and go when it is staged again or destroyed.
//
// With pair->judge_only nothing is created or written: the image is opened
// and closed again, so that every failure the staging meets before its
// first write is met, and nothing else.
Status prepare_cleaned_pair(Disk& disk, const std::string* xml_text,
                            const std::string& jpg_in_file,
                            const OutputDirs& dirs,
                            const std::string& xml_out_file,
                            const std::string& jpg_out_file,
                            PreparedPair* pair);

// Makes a prepared entry's output visible, in its turn: a kept entry's
// image is put in place first and its annotation last (each confirmed
// instead where pair->place_ahead already put it in place), so that no
// annotation ever stands in the output without its image. If the image was
// placed and the annotation then failed, the image stays in place (never the
// reverse). An entry that is dropped (!pair->kept), or only judged
// (pair->judge_only), places nothing.
Status place_cleaned_pair(PreparedPair* pair);

// Takes back what pair->place_ahead put in place and place_cleaned_pair()
// has not confirmed, the annotation first (StagedFile::withdraw()). A name
// that cannot be removed stays, and then so does the image of an
// annotation that stays.
void withdraw_cleaned_pair(PreparedPair* pair);

}  // namespace annosift
