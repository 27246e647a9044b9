#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "image_sets/image_sets.h"
#include "run/follower.h"

namespace annosift {

// Shared between a run and a thread that watches it: the watcher may ask
// the run to stop, and reads how far it has got.
struct RunControl {
  // Set by the watcher: the run stops before its next entry, as at a
  // failure, and returns Status::Cancelled().
  std::atomic<bool> cancel{false};
  std::atomic<uint64_t> total{0};  // entries listed, once the listing is done
  std::atomic<uint64_t> done{0};   // entries finished so far
};

// The exports a run writes beside the cleaned dataset (--export).
struct ExportFormats {
  bool coco = false;  // annotations.json
  bool yolo = false;  // labels/, classes.txt, data.yaml
  bool any() const { return coco || yolo; }
};

// What a run does beyond the plain job; the defaults are the plain job.
struct RunOptions {
  std::string report_path;  // write the JSON Lines report here
  bool dry_run = false;     // judge everything, create and write nothing
  std::vector<std::string> image_exts{".jpg"};  // tried in order per stem
  bool image_sets = false;  // carry the ImageSets lists over
  bool keep_going = false;  // skip entries whose annotation is unusable
  bool sync = false;        // flush every output to disk before the summary
  RunControl* control = nullptr;  // a watcher's, or none
  ExportFormats exports;          // written once the run has gone through
  // Told of every entry and finished when the run goes through, before the
  // summary, beside the parts of the run that options ask for (see
  // Follower).
  std::vector<Follower*> followers;
};

// An entry skipped with options.keep_going: its 0-based index in the
// listing, its stem and why its annotation could not be used.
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
};

}  // namespace annosift
