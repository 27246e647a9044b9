/*
 * Builds the text that a run shows to people and passes it on in blocks. The formatting functions
 * either append to a caller's string or return a finished line, and they touch no stream
 * themselves. The reporter gathers progress lines in one buffer, and after each append decides
 * whether to hand it to the sink. Error lines and notes bypass that buffer, so it is flushed
 * before they are written, which keeps the two streams in step.
 */
#include "report/report.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace annosift {
namespace {

// Counted in bytes, so a name with multi-byte characters is padded to fewer visible columns.
constexpr size_t kStemWidth = 40;
// A threshold and not a cap: it is checked after an append, so the buffer can exceed it by the
// text just added.
constexpr size_t kBufferLimit = 64 * 1024;

void append_number(uint64_t n, std::string* out) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its error
  // code needs no check. It writes no terminating zero; the length comes from the returned
  // pointer.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out->append(digits, result.ptr);
}

std::string_view outcome_message(EntryOutcome outcome) {
  return names_of(outcome).message;
}

// Takes an unsigned char because a plain char may be signed: a UTF-8 byte such as 0xc3 would then
// be negative and pass for a control character.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool has_control(std::string_view text) {
  for (unsigned char c : text) {
    if (is_control(c)) return true;
  }
  return false;
}

// Appends control character `c` as a C escape: \n, \t, \r or \xHH.
void append_escape(unsigned char c, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\n':
      out->append("\\n");
      return;
    case '\t':
      out->append("\\t");
      return;
    case '\r':
      out->append("\\r");
      return;
  }
  // Always two digits, one per half of the byte: 0x1b gives 1 and 11, written as \x1b.
  out->append("\\x");
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 15]);
}

// Control characters of `text` as C escapes, the rest as it is.
std::string escape_controls(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (is_control(c)) {
      append_escape(c, &out);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace

// Each pass of the outer loop takes one run of bytes of the same kind and puts it in quotes of its
// own. The name a, line feed, b becomes 'a'$'\n''b'. A name that holds a quote or a space but no
// control character is returned as it is.
std::string quote_name(std::string_view name) {
  if (!has_control(name)) return std::string(name);
  std::string out;
  size_t k = 0;
  while (k < name.size()) {
    const bool control = is_control(static_cast<unsigned char>(name[k]));
    out.append(control ? "$'" : "'");
    // The first byte of the run set `control`, so at least one byte is consumed and the outer loop
    // moves on. A \xHH piece is followed by another escape or by the closing quote, so no plain
    // digit can be read as part of it.
    for (; k < name.size() &&
           is_control(static_cast<unsigned char>(name[k])) == control;
         ++k) {
      if (control) {
        append_escape(static_cast<unsigned char>(name[k]), &out);
      } else if (name[k] == '\'') {
        // Nothing can be escaped inside single quotes in a shell, so this closes them, adds an
        // escaped quote and opens them again.
        out.append("'\\''");
      } else {
        out.push_back(name[k]);
      }
    }
    out.push_back('\'');
  }
  return out;
}

void format_entry_line(size_t i, size_t num, std::string_view name,
                       EntryOutcome outcome, std::string* out) {
  append_number(static_cast<uint64_t>(i) + 1, out);
  out->push_back('/');
  append_number(num, out);
  out->push_back(' ');
  out->append(name);
  // The test keeps the unsigned subtraction from wrapping for names over 40 bytes. Those get no
  // padding, and the space that follows still separates them from the message.
  if (name.size() < kStemWidth) out->append(kStemWidth - name.size(), ' ');
  out->push_back(' ');
  out->append(outcome_message(outcome));
  out->push_back('\n');
}

void format_summary(const RunCounters& counters, std::string* out) {
  out->push_back('\n');
  append_number(counters.removed(RemovalReason::invalid), out);
  out->append(" invalid bboxes in ");
  append_number(counters.files_with(RemovalReason::invalid), out);
  out->append(" invalid files, remove ");
  append_number(counters.all_labels_removed, out);
  out->append(" empty files\n");
  if (counters.keep_empty_on) {
    append_number(counters.kept_empty, out);
    out->append(counters.kept_empty == 1 ? " annotation" : " annotations");
    out->append(" kept without objects\n");
  }
  // Each of these lines is there only when its count is not 0.
  const std::pair<uint64_t, std::string_view> when_any[] = {
      {counters.backgrounds, " background images copied\n"},
      {counters.orphan_labels, " label files without an image\n"},
      {counters.polygon_lines, " polygon lines kept as they are\n"},
      {counters.unusable, " annotations could not be used\n"},
      {counters.images_unusable, " images could not be used\n"},
      {counters.duplicates_dropped, " duplicate images dropped\n"},
  };
  for (const auto& [count, words] : when_any) {
    if (count == 0) continue;
    append_number(count, out);
    out->append(words);
  }
  if (counters.dropped_records > 0) {
    append_number(counters.dropped_records, out);
    out->append(counters.dropped_records == 1
                    ? " record of the instances file dropped\n"
                    : " records of the instances file dropped\n");
  }
}

namespace {

// `n` and `one`, or `many` when n is not 1: "1 object", "2 objects".
std::string counted(uint64_t n, std::string_view one, std::string_view many) {
  // Zero takes the plural too: "0 objects removed".
  return std::to_string(n) + ' ' + std::string(n == 1 ? one : many);
}

// How the changes line names a reason, by RemovalReason.
constexpr std::string_view kReasonWords[][2] = {
    {"invalid", "invalid"},
    {"of extreme shape", "of extreme shape"},
    {"by class", "by class"},
    {"outside", "outside"},
    {"too small", "too small"},
    {"duplicate", "duplicates"},
    {"malformed", "malformed"},
    {"of unknown category", "of unknown category"},
    {"with a duplicate id", "with duplicate ids"},
    {"of negative size", "of negative size"},
};
// Checks the number of rows, not their order. A new reason needs its row at the position of its
// enum value, or the counts get the wrong words.
static_assert(std::size(kReasonWords) == kReasonCount);

}  // namespace

// With 5 invalid and 7 of extreme shape the line starts "12 objects removed: 5 invalid, 7 of
// extreme shape". With no removals the loop adds nothing and it starts "0 objects removed".
std::string format_changes_line(const RunCounters& counters, bool sizes_fixed) {
  uint64_t removed = 0;
  for (uint64_t n : counters.removed_objects) removed += n;
  std::string line = counted(removed, "object removed", "objects removed");
  // The first reason written follows a colon; after it the joint changes to a comma.
  const char* joint = ": ";
  for (size_t k = 0; k < kReasonCount; ++k) {
    const uint64_t n = counters.removed_objects[k];
    if (n == 0) continue;
    line.append(joint).append(
        counted(n, kReasonWords[k][0], kReasonWords[k][1]));
    joint = ", ";
  }
  // Changes use the same word for one and for many, the name they have in the report's records.
  for (size_t k = 0; k < kChangeCount; ++k) {
    const uint64_t n = counters.changed_objects[k];
    if (n > 0)
      line.append("; ").append(
          counted(n, kChangeNames[k].record, kChangeNames[k].record));
  }
  if (counters.size_mismatches > 0) {
    line.append("; ").append(
        sizes_fixed
            ? counted(counters.size_mismatches, "size fixed", "sizes fixed")
            : counted(counters.size_mismatches, "size differs",
                      "sizes differ"));
  }
  if (counters.format_mismatches > 0) {
    line.append("; ").append(counted(counters.format_mismatches,
                                     "format differs", "formats differ"));
  }
  return line + "\n";
}

std::string format_extreme_note(const RunCounters& counters) {
  const uint64_t n = counters.removed(RemovalReason::extreme_aspect);
  if (n == 0) return "";
  return "annosift: note: " +
         counted(n, "box of extreme shape was", "boxes of extreme shape were") +
         " removed (see --max-aspect)\n";
}

std::string format_strict_line(const RunCounters& counters, bool sizes_fixed) {
  uint64_t removed = 0, changed = 0;
  for (uint64_t n : counters.removed_objects) removed += n;
  for (uint64_t n : counters.changed_objects) changed += n;
  std::string found;
  // Skips zero counts and puts a comma before all parts but the first, so the calls below set the
  // order of the line.
  const auto add = [&](uint64_t n, std::string_view one,
                       std::string_view many) {
    if (n == 0) return;
    if (!found.empty()) found.append(", ");
    found.append(counted(n, one, many));
  };
  add(removed, "object removed", "objects removed");
  add(changed, "object changed", "objects changed");
  add(counters.all_labels_removed, "annotation left without objects",
      "annotations left without objects");
  add(counters.image_missing, "entry without its image",
      "entries without their image");
  add(counters.orphan_labels, "label file without its image",
      "label files without their image");
  add(counters.dropped_records, "record dropped", "records dropped");
  // Sizes that differ but were not fixed are left out of this line.
  if (sizes_fixed) add(counters.size_mismatches, "size fixed", "sizes fixed");
  add(counters.leaking_images, "image with a copy in another split",
      "images with a copy in another split");
  add(counters.duplicates_dropped, "duplicate image dropped",
      "duplicate images dropped");
  return "annosift: --strict: exit 4: " + found + "\n";
}

std::string format_error_line(const Status& error) {
  std::string line = "annosift: " + quote_name(error.path());
  if (error.line() > 0) {
    line += ':' + std::to_string(error.line()) + ':' +
            std::to_string(error.column());
  }
  return line + ": " + escape_controls(error.cause()) + "\n";
}

std::string format_dry_run_line(const std::string& report_path,
                                const std::string& page_path) {
  std::string line = "annosift: dry run: nothing was written";
  // The page follows "and" only when the report was named before it; alone it follows "but".
  const char* joint = " but ";
  if (!report_path.empty()) {
    line += joint + std::string("the report ") + quote_name(report_path);
    joint = " and ";
  }
  if (!page_path.empty()) {
    line += joint + std::string("the page ") + quote_name(page_path);
  }
  return line + "\n";
}

// Keeps a reference to the sink and a pointer to the error sink without owning them, so both must
// outlive the reporter. Nothing is flushed on destruction: the caller has to end with Flush() or
// lose the lines still buffered.
Reporter::Reporter(LineSink& sink, bool flush_each_line, bool quiet,
                   LineSink* errors)
    : sink_(sink),
      flush_each_line_(flush_each_line),
      quiet_(quiet),
      errors_(errors) {}

Status Reporter::report_entry(size_t i, size_t num, std::string_view name,
                              EntryOutcome outcome) {
  if (quiet_) return Status();
  format_entry_line(i, num, name, outcome, &buffer_);
  return after_append();
}

Status Reporter::report_unusable(size_t i, size_t num, std::string_view name,
                                 const Status& error, EntryOutcome outcome) {
  // Must come before the error line, or older progress lines would appear after it. If it fails,
  // neither the error line nor the entry's line is made. With `quiet` the error line is still
  // written.
  Status s = Flush();
  if (!s.ok()) return s;
  if (errors_ != nullptr) {
    errors_->write_lines(format_error_line(error));  // a failure is ignored
  }
  return report_entry(i, num, name, outcome);
}

Status Reporter::report_note(std::string_view line) {
  Status s = Flush();
  if (s.ok() && errors_ != nullptr) errors_->write_lines(line);
  return s;
}

Status Reporter::report_summary(const RunCounters& counters) {
  format_summary(counters, &buffer_);
  return after_append();
}

Status Reporter::report_lines(std::string_view lines) {
  buffer_.append(lines);
  return after_append();
}

// "Each line" here means each append: a summary of several lines goes to the sink in one write.
Status Reporter::after_append() {
  if (flush_each_line_ || buffer_.size() >= kBufferLimit) return Flush();
  return Status();
}

Status Reporter::Flush() {
  if (buffer_.empty()) return Status();
  Status s = sink_.write_lines(buffer_);
  // Cleared only after the write, because the sink was given a view of this buffer, and cleared on
  // failure too, so a later flush does not send the same lines again.
  buffer_.clear();
  return s;
}

}  // namespace annosift
