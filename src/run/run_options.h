#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "annotation/rules.h"
#include "base/status.h"
#include "detect/detect_format.h"
#include "duplicates/split.h"
#include "image_sets/image_sets.h"
#include "picture/run_picture.h"
#include "run/duplicates_follower.h"
#include "run/follower.h"

namespace annosift {

// Shared between a run and a thread that watches it: the watcher may ask
// the run to stop, and reads how far it has got.
struct RunControl {
  // Set by the watcher: the run stops before its next entry, as at a
  // failure, and returns Status::Cancelled().
  std::atomic<bool> cancel{false};
  // The signal that asked for it, when one did (set before `cancel`): the
  // run then tells "cancelled by SIG<NAME>".
  std::atomic<int> signal{0};
  std::atomic<uint64_t> total{0};  // entries listed, once the listing is done
  std::atomic<uint64_t> done{0};   // entries finished so far
};

// How the paired images are checked (--check-images): not at all, by
// probe_image() or by decode_image().
enum class ImageCheck { kNone, kHeader, kDecode };

// The exports a run writes beside the cleaned dataset (--export).
struct ExportFormats {
  bool coco = false;  // annotations.json
  bool yolo = false;  // labels/, classes.txt, data.yaml
  bool voc = false;   // Annotations/ and a JPEGImages link to the images
  bool any() const { return coco || yolo || voc; }
};

// What a run does beyond the plain job; the defaults are the plain job.
struct RunOptions {
  // The input's format; none: YOLO where the input's root holds YOLO's
  // layout alone, else VOC (see run_job()).
  std::optional<DatasetFormat> format;
  // COCO's instances file (--coco), relative to the input's root or
  // absolute; "" to find it in the input's layout.
  std::string coco_file;
  std::string report_path;  // write the JSON Lines report here
  bool dry_run = false;     // judge everything, create and write nothing
  std::vector<std::string> image_exts{".jpg"};  // tried in order per stem
  bool image_sets = false;  // carry the ImageSets lists over
  bool keep_going = false;  // skip entries whose annotation is unusable
  // Write an annotation left without objects beside its image rather than
  // drop it (EntryOutcome::kept_empty).
  bool keep_empty = false;
  bool sync = false;  // flush every output to disk before the summary
  // Build the whole output beside what the output root holds and swap it
  // in once the run has gone through (see run_job()).
  bool replace = false;
  bool sort = false;  // entries in byte order of their names
  RuleOptions rules;  // what the filter does to the objects
  ImageCheck check_images = ImageCheck::kNone;
  // Under check_images: write the image's stored size into size/width and
  // size/height where they differ from it or are missing.
  bool fix_size = false;
  RunControl* control = nullptr;  // a watcher's, or none
  // Tell the format and layout found (found_line()) as the first note on
  // the error stream, as under the progress line.
  bool tell_layout = false;
  ExportFormats exports;  // written once the run has gone through
  // Told of every entry and finished when the run goes through, before the
  // summary, beside the parts of the run that options ask for (see
  // Follower).
  std::vector<Follower*> followers;
  // After the summary, the table of objects per label (format_stats_table)
  // among the lines.
  bool stats = false;
  // Write the run's page (render_page) here, put in place whole when the
  // run ends, like the report.
  std::string html_path;
  // The options as the command line gave them, for the top of the page.
  std::vector<std::string> option_words;
  // Gather the run's picture into RunOutcome::picture even without stats
  // or a page.
  bool picture = false;
  // Look for duplicate images (DuplicatesFollower): a duplicate_images
  // record of each group in the report, and the duplicates line after the
  // summary (format_duplicates_line()).
  std::optional<DuplicateSearch> find_duplicates;
  // Keep one image of each group of copies (find_duplicates, exact copies
  // when not given) and drop the others with their annotations: the first
  // in the entries' order, or with image_sets the first in train (see
  // CopyKeeper); their images are hashed before the first entry.
  bool dedupe_images = false;
  // Write new split lists of the images copied, dealt out as the plan says
  // with each group of copies in one split (see DuplicatesFollower): VOC's
  // ImageSets/Main/<split>.txt, YOLO's <split>.txt beside images/.
  std::optional<SplitPlan> split;
};

// Whether a run of `options` ends its summary with the line of every
// removal and change (format_changes_line()): when it is asked to remove or
// change objects beyond the plain run (any rule option, --fix-size) or for
// --stats.
// The plain run's rules given explicitly (--min-size=1, --max-aspect=6.0)
// ask for nothing beyond it.
inline bool counts_changes(const RunOptions& options) {
  const RuleOptions& rules = options.rules;
  AspectLimit limit = rules.max_aspect;
  while (limit.decimals > 0 && limit.numerator % 10 == 0) {
    limit.numerator /= 10;
    --limit.decimals;
  }
  const bool plain_rules = rules.rename.empty() && !rules.keep_classes &&
                           !rules.clip && rules.min_size <= 1 && rules.shape &&
                           limit == AspectLimit() && !rules.dedupe;
  return options.stats || options.fix_size || !plain_rules;
}

// An entry skipped with options.keep_going: its 0-based index in the
// listing, its stem and why its annotation (or, under check_images, its
// image) could not be used.
struct UnusableEntry {
  size_t index = 0;
  std::string stem;
  Status error;
};

// What a run leaves for its caller beyond the lines it reported.
struct RunOutcome {
  std::vector<UnusableEntry> unusable;  // in listing order
  // With options.image_sets, one per split list carried over, in the order
  // they were written.
  std::vector<ImageSetResult> image_sets;
  // With options.stats, options.html_path or options.picture: what the
  // entries finished did, label by label; null otherwise.
  std::shared_ptr<const RunPicture> picture;
};

}  // namespace annosift
