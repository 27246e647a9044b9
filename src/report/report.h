#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/outcome.h"
#include "base/run_counters.h"
#include "base/status.h"

namespace annosift {

// Appends the progress line of the entry at 0-based index `i` of `num`
// with stem `name`: "{i+1}/{num} {name:40} {message}\n". The stem is
// written byte for byte, padded with spaces to 40 bytes, never cut.
void format_entry_line(size_t i, size_t num, std::string_view name,
                       EntryOutcome outcome, std::string* out);

// Appends the closing lines: an empty line, then
// "{a} invalid bboxes in {b} invalid files, remove {c} empty files\n"; under
// --keep-empty (counters.keep_empty_on) "{k} annotations kept without
// objects\n" ("1 annotation ..."), even when k is 0; where not 0, "{n}
// background images copied\n", "{n} label files without an image\n" and
// "{n} polygon lines kept as they are\n"; when entries were skipped
// (counters.unusable > 0), "{unusable} annotations could not be used\n";
// when images were (counters.images_unusable > 0), "{n} images could not
// be used\n"; and when copies were dropped (counters.duplicates_dropped >
// 0), "{n} duplicate images dropped\n".
void format_summary(const RunCounters& counters, std::string* out);

// The line that follows the summary when a run was asked to remove or
// change objects (or for --stats): every kind of removal and change with
// its count, e.g. "361 objects removed: 340 by class, 14 too small, 7
// duplicates; 12 clipped; 3 sizes fixed\n". The removals total first, then
// each reason that removed any, in the report's order (invalid, of
// extreme shape, by class, outside, too small, duplicate); then each kind
// of change that changed any (renamed, clipped), and under the image
// check the sizes that differ from the image (or, with `sizes_fixed`, the
// sizes fixed) and the formats that differ from the extension, where any.
std::string format_changes_line(const RunCounters& counters, bool sizes_fixed);

// The note that ends a run whose changes line was not given, when it
// removed boxes of extreme shape: "annosift: note: <n> boxes of extreme
// shape were removed (see --max-aspect)\n"; "" when it removed none.
std::string format_extreme_note(const RunCounters& counters);

// The line on standard error that says why --strict made the run exit 4
// (found_anything_to_clean()): "annosift: --strict: exit 4: " and what was
// found, e.g. "361 objects removed, 12 objects changed, 2 annotations left
// without objects, 1 entry without its image\n"; with `sizes_fixed`, also
// the sizes fixed ("3 sizes fixed").
std::string format_strict_line(const RunCounters& counters, bool sizes_fixed);

// The line that reports a failure on standard error:
// "annosift: <error.ToString()>\n", except that it stays one line and
// passes no control character to a terminal: a path that holds one is
// given in quote_name()'s quoting, and a control character in the cause
// as a C escape (\n, \t, \r, \xHH).
std::string format_error_line(const Status& error);

// The line that ends a dry run that went through, on standard error:
// "annosift: dry run: nothing was written\n", or, since a dry run still
// writes its report and its page, "... nothing was written but the report
// <report_path>", "... but the page <page_path>" or "... but the report
// <report_path> and the page <page_path>" for those that are not empty,
// each path in quote_name()'s quoting.
std::string format_dry_run_line(const std::string& report_path,
                                const std::string& page_path);

// `name` unchanged when it holds no control character (U+0000 to U+001F,
// U+007F); otherwise quoted as a POSIX shell would take it back: plain
// runs in single quotes, control characters as $'\n' or $'\x1b' pieces,
// e.g. 'in/a'$'\n''b.xml'.
std::string quote_name(std::string_view name);

// Where progress lines go.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Writes `lines`, one or more whole lines each ending in a line feed.
  virtual Status write_lines(std::string_view lines) = 0;
};

// Formats progress lines and hands them to a sink through a buffer. The
// buffer is handed on when it fills, on Flush(), and after every line when
// `flush_each_line` is set (a terminal, where people watch the progress).
// With `quiet`, entries make no line; the summary is written as usual. A
// failure of the sink is returned by the call that met it; the lines it was
// handed are dropped from the buffer, however much of them the sink wrote.
//
// Error lines of skipped entries go to `errors` (standard error) when it
// is given; a failure to write them is ignored, as nothing more can be
// said then.
class Reporter {
 public:
  Reporter(LineSink& sink, bool flush_each_line, bool quiet = false,
           LineSink* errors = nullptr);

  Status report_entry(size_t i, size_t num, std::string_view name,
                      EntryOutcome outcome);
  // Reports an entry skipped because its annotation (or its image, with
  // `outcome` image_unusable) cannot be used: hands on the lines buffered
  // so far, writes format_error_line(error) to the error sink, then
  // reports the entry as `outcome`. Whoever
  // reads both streams in one place thus sees the error line just before
  // the entry's line. Fails only when the progress lines cannot be handed
  // on; the entry counts as skipped all the same.
  Status report_unusable(
      size_t i, size_t num, std::string_view name, const Status& error,
      EntryOutcome outcome = EntryOutcome::annotation_unusable);
  Status report_summary(const RunCounters& counters);
  // Adds `lines`, whole lines each ending in a line feed, after the ones
  // reported so far (with `quiet` too): what follows the summary.
  Status report_lines(std::string_view lines);
  // Hands on the lines buffered so far, then writes `line` (ending in a
  // line feed) to the error sink, when there is one; a failure to write it
  // is ignored, as for error lines. Fails only when the buffered lines
  // cannot be handed on.
  Status report_note(std::string_view line);
  // Writes out whatever is buffered.
  Status Flush();

 private:
  Status after_append();

  LineSink& sink_;
  bool flush_each_line_;
  bool quiet_;
  LineSink* errors_;
  std::string buffer_;
};

}  // namespace annosift
