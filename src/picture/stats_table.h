#pragma once

#include <string>
#include <string_view>

#include "picture/run_picture.h"

namespace annosift {

// The --stats table: one row per label in byte order, then a rule and the
// total row, then one line with the entries per outcome (the copies dropped
// by --dedupe-images last, when there are any):
//
//   label     read    kept extreme invalid changed
//                           aspect
//   cat          2       0       0       0       2
//   person    1207    1200       7       0       0
//   ----------------------------------------------
//   total     1209    1200       7       0       2
//   3 entries: 2 copied, 0 image missing, 1 all labels removed, 0 skipped
//
// (with "N kept empty, " before the skipped where --keep-empty kept any).
// With copies looked for (RunPicture::copies()), a table of the images
// with copies that hold each label follows, by kind (exact, near, leaking,
// dropped); with new split lists (RunPicture::splits()), one of the images
// of each split that hold each label, and the images of each:
//
//   images per split:
//   label    train     val
//   cat          8       2
//   images      80      10
//
// The columns are objects read, kept as they were, removed for each reason
// that occurred in the run, and changed. A header is split at '_' over as
// many lines as it has words. The label column is as wide as its longest
// label as table_label() shows it; each column of numbers is as wide as its
// longest number or header word, and at least 7, one space before it.
// Numbers are right-aligned, so a table of labels of up to 24 bytes and
// counts of up to 7 digits stays within 100 columns with up to 6 reasons.
// Lines carry no trailing space.
std::string format_stats_table(const RunPicture& picture);

// How `label` shows in the table: at most 24 bytes as they are, a longer
// one cut to at most 23 bytes (never inside a UTF-8 sequence) and "…";
// "" as "(no label)"; a control character as '?', so that a label can
// neither break the table's lines nor steer the terminal.
std::string table_label(std::string_view label);

// A table of images per label (LabelTable) as a section of the page,
// the rows of the --stats table, under `heading`, with `text` above it.
PageSection label_section(const LabelTable& table, std::string id,
                          std::string heading, std::string text);

// "split: 80 images in train, 10 in val, 10 in test\n", the line after the
// summary that says what new split lists hold.
std::string format_split_line(const LabelTable& splits);

}  // namespace annosift
