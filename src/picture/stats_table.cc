/*
 * Renders the counts of a RunPicture as aligned text for a terminal, and a LabelTable also as a
 * page section or a one-line summary. The main table is built by column: make_columns() fills one
 * Column per header, and row r of the output is then counts[r] of each. Widths must be final
 * before anything is written, since the header, the rows and the rule are all laid out by them.
 * Labels go through table_label() before they are measured or printed, so cutting and masking
 * cannot shift a column.
 */
#include "picture/stats_table.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace annosift {
namespace {

constexpr size_t kWholeLabel = 24;  // bytes shown without a cut
constexpr size_t kMinNumberWidth = 7;

// Terminal columns of UTF-8 text: one per character.
size_t columns_of(std::string_view text) {
  return std::count_if(text.begin(), text.end(), [](char c) {
    // A UTF-8 continuation byte has the form 10xxxxxx; counting the other bytes counts characters,
    // so "é" is 2 bytes but 1 column.
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  });
}

// Cuts at each '_' and drops it: "extreme_aspect" gives "extreme" and "aspect". The piece after
// the last '_' is added after the loop, so there is at least one word, even for an empty header.
std::vector<std::string> split_words(std::string_view header) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t end; (end = header.find('_', start)) != header.npos;
       start = end + 1) {
    words.emplace_back(header.substr(start, end - start));
  }
  words.emplace_back(header.substr(start));
  return words;
}

void pad_right(std::string_view text, size_t width, std::string* out) {
  *out += text;
  // min() keeps the unsigned subtraction from wrapping when the text is wider than `width`; such
  // text is written whole, without padding.
  out->append(width - std::min(width, columns_of(text)), ' ');
}

void pad_left(std::string_view text, size_t width, std::string* out) {
  out->append(width - std::min(width, columns_of(text)), ' ');
  *out += text;
}

// Trims the blanks left by padding, as under a last column with fewer header words. The '\n' of
// the line before stops the loop, so earlier lines stay as they are.
void end_line(std::string* out) {
  while (!out->empty() && out->back() == ' ') out->pop_back();
  *out += '\n';
}

// One column of numbers: its header's words and a count per row.
struct Column {
  std::vector<std::string> words;
  std::vector<uint64_t> counts;  // one per label, then the total
  size_t width = kMinNumberWidth;
};

// The width follows the longest word, not the whole header: "extreme_aspect" fits in 7 columns,
// "duplicate" needs 9.
Column make_column(std::string_view header) {
  Column column;
  column.words = split_words(header);
  for (const auto& word : column.words) {
    column.width = std::max(column.width, columns_of(word));
  }
  return column;
}

// A reason that occurred in the run may be absent for this label. It then reads as 0, so that the
// column still gets one count per row.
uint64_t removed_for(const LabelCounts& counts, RemovalReason reason) {
  const auto it = counts.removed.find(reason);
  return it == counts.removed.end() ? 0 : it->second;
}

std::vector<Column> make_columns(const RunPicture& picture) {
  std::vector<Column> columns;
  columns.push_back(make_column("read"));
  columns.push_back(make_column("kept"));
  for (const auto& [reason, gallery] : picture.removed()) {
    columns.push_back(make_column(removal_reason_name(reason)));
  }
  columns.push_back(make_column("changed"));
  for (const auto& [label, counts] : picture.labels()) {
    // The pushes must follow the order in which the columns were made above. Both walk
    // picture.removed(), so the k-th reason (from 0) lands in column 2 + k and the changed count
    // in the last.
    size_t i = 0;
    columns[i++].counts.push_back(counts.read);
    columns[i++].counts.push_back(counts.kept);
    for (const auto& [reason, gallery] : picture.removed()) {
      columns[i++].counts.push_back(removed_for(counts, reason));
    }
    columns[i++].counts.push_back(counts.changed);
  }
  for (Column& column : columns) {
    uint64_t total = 0;
    for (uint64_t count : column.counts) total += count;
    // Added after the summing, so the total does not count itself. Its index is the number of
    // labels, the row format_stats_table() asks for under "total".
    column.counts.push_back(total);
    // Unless the sum overflows, no count is larger than the total, so its digits are enough to
    // measure: 9999999 and 6 give 10000005, 8 columns.
    column.width = std::max(column.width, std::to_string(total).size());
  }
  return columns;
}

void append_header(const std::vector<Column>& columns, size_t label_width,
                   std::string* out) {
  size_t lines = 1;
  for (const Column& column : columns) {
    lines = std::max(lines, column.words.size());
  }
  for (size_t line = 0; line < lines; ++line) {
    pad_right(line == 0 ? "label" : "", label_width, out);
    for (const Column& column : columns) {
      *out += ' ';
      pad_left(line < column.words.size() ? column.words[line] : "",
               column.width, out);
    }
    end_line(out);
  }
}

void append_row(std::string_view label, const std::vector<Column>& columns,
                size_t row, size_t label_width, std::string* out) {
  pad_right(label, label_width, out);
  for (const Column& column : columns) {
    *out += ' ';
    pad_left(std::to_string(column.counts[row]), column.width, out);
  }
  end_line(out);
}

// The first three outcomes are printed even at 0, the later ones only when they occurred. The
// skipped number comes from skipped_count(), not from the count of annotation_unusable, which only
// lends its wording.
void append_outcomes(const RunPicture& picture, std::string* out) {
  *out += std::to_string(picture.entries()) + " entries: ";
  for (EntryOutcome outcome :
       {EntryOutcome::copied, EntryOutcome::image_missing,
        EntryOutcome::all_labels_removed}) {
    *out += std::to_string(picture.outcome_count(outcome)) + " " +
            names_of(outcome).shown + ", ";
  }
  // Only a run with --keep-empty keeps any, only YOLO's inputs have the
  // others.
  for (EntryOutcome outcome :
       {EntryOutcome::kept_empty, EntryOutcome::background,
        EntryOutcome::orphan_label}) {
    if (picture.outcome_count(outcome) == 0) continue;
    *out += std::to_string(picture.outcome_count(outcome)) + " " +
            names_of(outcome).shown + ", ";
  }
  *out += std::to_string(picture.skipped_count()) + " " +
          names_of(EntryOutcome::annotation_unusable).shown;
  if (const uint64_t n = picture.outcome_count(EntryOutcome::duplicate_image)) {
    *out += ", " + std::to_string(n) + " " +
            names_of(EntryOutcome::duplicate_image).shown;
  }
  *out += "\n";
}

// A table of images per label (LabelTable) under its title: a column of
// counts per column of the table, then the images of each.
void append_label_table(const LabelTable& table, std::string_view title,
                        std::string* out) {
  // `images` and the counts of each label need an entry for every column, as they are indexed by
  // column without a check.
  size_t label_width = columns_of("label");
  for (const auto& [label, counts] : table.labels) {
    label_width = std::max(label_width, columns_of(table_label(label)));
  }
  label_width = std::max(label_width, columns_of("images"));
  std::vector<size_t> widths;
  for (size_t k = 0; k < table.columns.size(); ++k) {
    size_t width = std::max<size_t>(7, columns_of(table.columns[k]));
    width = std::max(width, std::to_string(table.images[k]).size());
    widths.push_back(width);
  }
  const auto row = [&](std::string_view label, const auto& cell) {
    pad_right(label, label_width, out);
    for (size_t k = 0; k < widths.size(); ++k) {
      *out += ' ';
      // cell(k) returns a string by value; the temporary lives until pad_left() returns, so the
      // view of it stays valid.
      pad_left(cell(k), widths[k], out);
    }
    end_line(out);
  };
  *out += std::string(title) + ":\n";
  row("label", [&](size_t k) { return table.columns[k]; });
  for (const auto& entry : table.labels) {
    const auto& counts = entry.second;
    row(table_label(entry.first),
        [&](size_t k) { return std::to_string(counts[k]); });
  }
  row("images", [&](size_t k) { return std::to_string(table.images[k]); });
}

}  // namespace

std::string table_label(std::string_view label) {
  if (label.empty()) return "(no label)";
  std::string shown;
  if (label.size() <= kWholeLabel) {
    shown = label;
  } else {
    // One byte less than the limit, then back to the start of the character that the cut would
    // split. Thirteen "é" are 26 bytes: byte 23 is the second half of the 12th, so the cut moves
    // to 22 and 11 stay whole.
    size_t cut = kWholeLabel - 1;
    while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xc0) == 0x80) {
      --cut;
    }
    shown = std::string(label.substr(0, cut)) + "\u2026";
  }
  for (char& c : shown) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
    // non-ASCII character would turn into '?'.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return shown;
}

std::string format_stats_table(const RunPicture& picture) {
  const std::vector<Column> columns = make_columns(picture);
  std::vector<std::string> labels;
  // "total" is as wide as "label", so measuring one covers both.
  size_t label_width = columns_of("label");
  for (const auto& [label, counts] : picture.labels()) {
    labels.push_back(table_label(label));
    label_width = std::max(label_width, columns_of(labels.back()));
  }
  std::string out;
  append_header(columns, label_width, &out);
  for (size_t row = 0; row < labels.size(); ++row) {
    append_row(labels[row], columns, row, label_width, &out);
  }
  size_t width = label_width;
  for (const Column& column : columns) width += 1 + column.width;
  out.append(width, '-');
  out += '\n';
  append_row("total", columns, labels.size(), label_width, &out);
  append_outcomes(picture, &out);
  if (!picture.copies().columns.empty()) {
    append_label_table(picture.copies(), "images with copies", &out);
  }
  if (!picture.splits().columns.empty()) {
    append_label_table(picture.splits(), "images per split", &out);
  }
  return out;
}

// Gives the rows of append_label_table() as strings without padding: the labels in table order,
// then "images" last.
PageSection label_section(const LabelTable& table, std::string id,
                          std::string heading, std::string text) {
  PageSection section{
      std::move(id), std::move(heading), std::move(text), {"label"}, {}};
  for (const std::string& column : table.columns) {
    section.header.push_back(column);
  }
  const auto add_row = [&](std::string label,
                           const std::vector<uint64_t>& counts) {
    std::vector<std::string> row = {std::move(label)};
    for (uint64_t n : counts) row.push_back(std::to_string(n));
    section.rows.push_back(std::move(row));
  };
  for (const auto& [label, counts] : table.labels) {
    add_row(table_label(label), counts);
  }
  add_row("images", table.images);
  return section;
}

// Only the first split carries the word "image" or "images", chosen by its own count: {1, 0} gives
// "1 image in train, 0 in validation". Without columns the line is just "split:".
std::string format_split_line(const LabelTable& splits) {
  std::string line = "split:";
  for (size_t k = 0; k < splits.columns.size(); ++k) {
    line += k == 0 ? " " : ", ";
    line += std::to_string(splits.images[k]);
    if (k == 0) line += splits.images[k] == 1 ? " image" : " images";
    line += " in " + splits.columns[k];
  }
  return line + "\n";
}

}  // namespace annosift
