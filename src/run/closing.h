#pragma once

#include <cstddef>

#include "base/run_counters.h"
#include "base/status.h"
#include "output/report_file.h"
#include "picture/run_picture.h"
#include "report/report.h"
#include "run/duplicates_follower.h"

namespace annosift {

// What ends with the run beyond its lines: the report, the run's page and
// the picture the page and the --stats table show; each may be absent.
struct Closing {
  ReportFile* report = nullptr;
  ReportFile* page = nullptr;  // staged like the report, one append
  RunPicture* picture = nullptr;
  bool stats = false;
  // Outputs were handed over that a failure of the last lines takes back:
  // the lines are written out before the run ends, as with a report.
  bool handed_over = false;
  // The changes line (format_changes_line()) after the summary, and
  // whether its sizes were fixed.
  bool changes = false;
  bool sizes_fixed = false;
  // The duplicates line (format_duplicates_line()) after those, when the
  // run looked for duplicate images.
  const DuplicatesFollower* duplicates = nullptr;
  DuplicateSearch search;
  // The line on new split lists (format_split_line()) after that; "" for
  // none.
  std::string split_line;
};

// Ends the report and the page after the run ended with `s`, and after
// success tells the summary (and the changes line, the duplicates line, and
// the table): a report
// with its summary, or a page without an error, never stands beside a run that
// failed, and after a failure the error record ends the report and the page
// shows the error, each put in place if it can be. Returns the run's status,
// told with what became of a report that could not take the error.
// docs/design.md ("How a run ends") gives the order of the steps.
Status end_run(const Closing& c, Status s, size_t failed_index,
               const RunCounters& counts, Reporter* reporter);

}  // namespace annosift
