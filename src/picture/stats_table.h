#pragma once

#include <string>
#include <string_view>

#include "picture/run_picture.h"

namespace annosift {

// The --stats table: one row per label in byte order, then a rule and the
// total row, then one line with the entries per outcome, e.g.
//
//   label    read  kept  extreme  invalid  changed
//                         aspect
//   cat        10     8        1        1        0
//   ----------------------------------------------
//   total      10     8        1        1        0
//   12 entries: 9 copied, 2 image missing, 1 all labels removed, 0 skipped
//
// (columns apart by 2 spaces there; see the code for the exact widths).
// The columns are objects read, kept as they were, removed for each reason
// that occurred in the run, and changed. A header is split at '_' over as
// many lines as it has words, its last word on the last line. Numbers are
// right-aligned, each column at least 7 wide, so that a table of labels of
// up to 24 bytes and counts of up to 7 digits stays within 100 columns with
// up to 6 reasons. Lines carry no trailing space.
std::string format_stats_table(const RunPicture& picture);

// How `label` shows in the table: at most 24 bytes as they are, a longer
// one cut to at most 23 bytes (never inside a UTF-8 sequence) and "…";
// "" as "(no label)"; a control character as '?', so that a label can
// neither break the table's lines nor steer the terminal.
std::string table_label(std::string_view label);

}  // namespace annosift
