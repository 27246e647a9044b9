#pragma once

#include <memory>
#include <string>
#include <vector>

#include "picture/run_picture.h"
#include "run/follower.h"
#include "run/run_options.h"

namespace annosift {

// Feeds the run's picture (--stats, --html) entry by entry: each object
// with its label, its box, whether it was kept, removed or changed and
// why, and the entry's outcome.
//
// The image of an entry is given by the path from the page's directory:
// `output_prefix` followed by "JPEGImages/<name>" where the run put a copy
// of it, `input_prefix` followed by the same otherwise (dropped, skipped,
// a dry run). Each prefix is "" or ends in '/' (see relative_dir()).
class PictureFollower : public Follower {
 public:
  PictureFollower(RunPicture* picture, std::string input_prefix,
                  std::string output_prefix, bool dry_run);

  std::unique_ptr<Notes> new_notes() const override;
  Status note(const EntryView& entry, const Sample& cleaned,
              Notes* notes) const override;
  Status follow(const EntryView& entry, const Notes* notes) override;
  Status finish() override { return Status(); }

 private:
  // Sets the outcome, the image's path and no error of `*out`, for `entry`.
  void fill(const EntryView& entry, PictureEntry* out) const;

  RunPicture* picture_;
  std::string input_prefix_;
  std::string output_prefix_;
  bool dry_run_;
  PictureEntry entry_;  // for entries without notes, reused
};

// `error` as the page shows it: as the error line on standard error gives
// it, without "annosift: " and the line feed.
std::string error_text(const Status& error);

}  // namespace annosift
