#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/layout.h"
#include "fs/disk.h"
#include "picture/run_picture.h"
#include "run/duplicates_follower.h"
#include "run/follower.h"
#include "run/run_options.h"

namespace annosift {

// Feeds the run's picture (--stats, --html) entry by entry: each object
// with its label, its box, whether it was kept, removed or changed and
// why, and the entry's outcome.
//
// The image of an entry is given by the path from the page's directory:
// `output_prefix` followed by "<images_name>/<name>" ("JPEGImages/a.jpg",
// YOLO's "images/a.jpg") where the run put a copy of it (copied, or a
// background image), `input_prefix` followed by the same otherwise
// (dropped, skipped, a dry run). Each prefix is "" or ends in '/' (see
// relative_dir()). The images are read from `jpg_in_dir` (the input's image
// directory), when at all: at finish(), the header of each entry the page shows
// without a size, for its size.
class PictureFollower : public Follower {
 public:
  PictureFollower(Disk& disk, RunPicture* picture, std::string input_prefix,
                  std::string output_prefix, std::string jpg_in_dir,
                  bool dry_run, std::string images_name = kImagesDir);

  std::unique_ptr<Notes> new_notes() const override;
  Status note(const EntryView& entry, const Sample& cleaned,
              Notes* notes) const override;
  Status follow(const EntryView& entry, const Notes* notes) override;
  // Sizes the entries shown without one from their images' headers (an
  // image that cannot be read or probed stays without, and fails nothing).
  Status finish() override;

  // Hands the groups of duplicate images `duplicates` found (after its
  // finish()) to the picture, each image linked from the input.
  void show_groups(const DuplicatesFollower& duplicates);

 private:
  // Sets the outcome, the image's path and no error of `*out`, for `entry`.
  void fill(const EntryView& entry, PictureEntry* out) const;
  // The path of image `name` from the page: under the output's copy, or
  // else the input's.
  std::string image_link(bool copy, std::string_view name) const;

  Disk& disk_;
  RunPicture* picture_;
  std::string input_prefix_;
  std::string output_prefix_;
  std::string jpg_in_dir_;
  std::string images_name_;
  bool dry_run_;
  PictureEntry entry_;  // for entries without notes, reused
};

// The size of the image at `path` as shown (after its orientation), from
// its header; none when it cannot be read or is no image.
std::optional<PictureSize> probed_size(Disk& disk, const std::string& path);

// `error` as the page shows it: as the error line on standard error gives
// it, without "annosift: " and the line feed.
std::string error_text(const Status& error);

}  // namespace annosift
