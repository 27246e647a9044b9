#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/run_counters.h"
#include "base/status.h"
#include "dataset/dataset.h"
#include "duplicates/keeping.h"
#include "fs/disk.h"
#include "fs/name_list.h"
#include "image_sets/image_set_filter.h"
#include "output/output.h"
#include "output/report_file.h"
#include "report/report.h"
#include "run/budget.h"
#include "run/follower.h"
#include "run/refusals.h"
#include "run/run_options.h"

namespace annosift {

// What the entries of a run need: where they are read and written, the
// listing they come from, where their lines and records go.
struct PipelineInputs {
  Disk& disk;
  const DatasetDirs& dirs;
  const DatasetReader& reader;  // the input's format, listed into `names`
  const SampleWriter& writer;   // the cleaned annotations' format
  const OutputDirs& out;
  NameList* names;
  Reporter* reporter;
  ReportFile* report;  // nullptr for none
  const RunOptions& options;
  RunOutcome* outcome;  // nullptr for none
  // Told of every entry (see Follower); not finished here.
  std::vector<Follower*> followers = {};
  // With --dedupe-images, which entries' images are copies to drop (by
  // listing index); nullptr for none.
  CopyKeeper* keeper = nullptr;
};

// What the entries left behind, after success or failure.
struct PipelineResult {
  RunCounters counters;  // of the entries whose outcome took effect
  // From 1, the entry at which the run failed or was cancelled; 0 when none
  // was.
  size_t failed_index = 0;
  StemSet copied_stems;  // with options.image_sets, the stems copied
  // The stems of the entries without an image, in listing order (up to a
  // limit of a million).
  std::vector<std::string> missing_stems;
  // Under options.check_images, the file names of the images the entries
  // paired (frozen: ready for contains()).
  StemSet paired_images;
};

// What a step that ran out of memory on `path` fails with.
Status out_of_memory(const std::string& path);

// Visits every listed entry in listing order, as run_job() says: on this
// thread alone when `pool` has no workers, otherwise with pool.workers
// threads preparing entries ahead, at most pool.window staged at once, and
// placing files ahead of their turn only when `names_exact` (the output
// directories hold names exactly as given), through run_ordered(). To
// every observer, the result is that of the run on one thread.
Status run_entries(const PipelineInputs& in, PoolSize pool, bool names_exact,
                   PipelineResult* result);

}  // namespace annosift
