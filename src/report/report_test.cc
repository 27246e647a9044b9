/*
 * Pins the exact text a cleaning run prints about its entries, totals and errors, and the order in
 * which it reaches the output. The formatters get hand-built counters or statuses and their whole
 * result is compared, so a changed space or plural shows up as a failure. Reporter is driven
 * through sinks that keep its writes in memory, which shows when text leaves its buffer as well as
 * what it says. Several tests carry one Reporter or one set of counters from check to check, so
 * their statements depend on the order they stand in.
 */
#include "report/report.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/captured_lines.h"

namespace annosift {
namespace {

// Starts from a fresh string on each call, so a case cannot pick up text left by the one before
// it.
std::string entry_line(size_t i, size_t num, std::string_view name,
                       EntryOutcome outcome) {
  std::string line;
  format_entry_line(i, num, name, outcome, &line);
  return line;
}

TEST(FormatEntryLine, PadsTheStemToFortyBytes) {
  // "img1" takes 4 of the 40 bytes, which leaves 36. The space before the outcome is not part of
  // the padding, so it is still there after a stem of 40 bytes or more.
  const std::string pad36(36, ' ');
  // The index counts from 0 and is printed one higher: 2 of 12 gives "3/12". A stem of 41 bytes is
  // not cut; it pushes the outcome one column to the right. The last row has the largest 64-bit
  // number as its total, so neither number may pass through a narrower type on its way to the
  // text.
  const struct {
    size_t i, num;
    std::string name;
    EntryOutcome outcome;
    std::string line;
  } cases[] = {
      {2, 12, "img1", EntryOutcome::copied, "3/12 img1" + pad36 + " copied\n"},
      {0, 1, "img1", EntryOutcome::image_missing,
       "1/1 img1" + pad36 + " xml and jpg not match, will not copy.\n"},
      {9, 10, "img1", EntryOutcome::all_labels_removed,
       "10/10 img1" + pad36 + " all labels are removed, will not copy.\n"},
      {4, 10, "img1", EntryOutcome::kept_empty,
       "5/10 img1" + pad36 + " copied without objects\n"},
      {3, 10, "img1", EntryOutcome::annotation_unusable,
       "4/10 img1" + pad36 + " annotation could not be used, will not copy.\n"},
      {0, 1, std::string(40, 'a'), EntryOutcome::copied,
       "1/1 " + std::string(40, 'a') + " copied\n"},
      {0, 1, std::string(41, 'a'), EntryOutcome::copied,
       "1/1 " + std::string(41, 'a') + " copied\n"},
      {0, 1, "", EntryOutcome::copied,
       "1/1 " + std::string(40, ' ') + " copied\n"},
      // Width counts bytes: "é" is two.
      {0, 1, "caf\xc3\xa9", EntryOutcome::copied,
       "1/1 caf\xc3\xa9" + std::string(35, ' ') + " copied\n"},
      // Braces and spaces in a stem are plain bytes.
      {0, 1, "{} {:40}", EntryOutcome::copied,
       "1/1 {} {:40}" + std::string(32, ' ') + " copied\n"},
      {1233999, 18446744073709551615u, "x", EntryOutcome::copied,
       "1234000/18446744073709551615 x" + std::string(39, ' ') + " copied\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry_line(c.i, c.num, c.name, c.outcome), c.line);
  }
}

TEST(FormatSummary, WritesAnEmptyLineThenTheCounts) {
  std::string out;
  format_summary(RunCounters{}, &out);
  EXPECT_EQ(out,
            "\n0 invalid bboxes in 0 invalid files, remove 0 empty files\n");
  // The string is reused, so it is cleared to hold the text of the next call alone.
  out.clear();
  // The other counts do not show in the line.
  format_summary(RunCounters{.entries = 9,
                             .copied = 5,
                             .image_missing = 3,
                             .all_labels_removed = 1,
                             // invalid, extreme_aspect
                             .removed_objects = {1, 8},
                             .removed_files = {1, 4}},
                 &out);
  // The first slot of each array is the one printed: removed_objects of 1 and 8 gives 1 and not
  // the sum 9, and removed_files of 1 and 4 gives 1.
  EXPECT_EQ(out,
            "\n1 invalid bboxes in 1 invalid files, remove 1 empty files\n");
  out.clear();
  // 12345678901234 does not fit in 32 bits, so the count must stay 64 bits wide from the counter
  // to the text.
  format_summary(RunCounters{.all_labels_removed = 1000000,
                             .removed_objects = {12345678901234u},
                             .removed_files = {7}},
                 &out);
  EXPECT_EQ(out,
            "\n12345678901234 invalid bboxes in 7 invalid files, remove "
            "1000000 empty files\n");
  out.clear();
  // The line about unusable annotations comes only when there are some, as the earlier checks show
  // by its absence. Its noun stays plural at 1.
  format_summary(RunCounters{.removed_objects = {2}, .unusable = 1}, &out);
  EXPECT_EQ(out,
            "\n2 invalid bboxes in 0 invalid files, remove 0 empty files\n"
            "1 annotations could not be used\n");
}

// The count of --keep-empty shows only under it, also at 0, and the empty
// files of the summary line stay those dropped.
TEST(FormatSummary, CountsTheAnnotationsKeptWithoutObjectsUnderTheOption) {
  // Unlike the lines about unusable files, this one has a singular: "1 annotation" but "0
  // annotations". The last row sets every optional count at once and so fixes the order: kept
  // without objects, then unusable annotations, then unusable images.
  const struct {
    RunCounters counters;
    std::string lines;
  } cases[] = {
      {RunCounters{.kept_empty = 0},
       "\n0 invalid bboxes in 0 invalid files, remove 0 empty files\n"},
      {RunCounters{.keep_empty_on = true},
       "\n0 invalid bboxes in 0 invalid files, remove 0 empty files\n"
       "0 annotations kept without objects\n"},
      {RunCounters{.keep_empty_on = true, .kept_empty = 1},
       "\n0 invalid bboxes in 0 invalid files, remove 0 empty files\n"
       "1 annotation kept without objects\n"},
      {RunCounters{.all_labels_removed = 2,
                   .keep_empty_on = true,
                   .kept_empty = 12345678901234u,
                   .removed_objects = {3},
                   .removed_files = {2},
                   .unusable = 4,
                   .images_unusable = 5},
       "\n3 invalid bboxes in 2 invalid files, remove 2 empty files\n"
       "12345678901234 annotations kept without objects\n"
       "4 annotations could not be used\n"
       "5 images could not be used\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    format_summary(c.counters, &out);
    EXPECT_EQ(out, c.lines);
  }
}

TEST(FormatSummary, CountsSkippedImagesAfterSkippedAnnotations) {
  std::string out;
  format_summary(RunCounters{.unusable = 2, .images_unusable = 3}, &out);
  EXPECT_EQ(out,
            "\n0 invalid bboxes in 0 invalid files, remove 0 empty files\n"
            "2 annotations could not be used\n"
            "3 images could not be used\n");
  out.clear();
  // With no unusable annotations their line is left out altogether, and the image line follows the
  // summary directly.
  format_summary(RunCounters{.images_unusable = 1}, &out);
  EXPECT_EQ(out,
            "\n0 invalid bboxes in 0 invalid files, remove 0 empty files\n"
            "1 images could not be used\n");
  std::string line;
  // An image that could not be used has its own wording, distinct from that of an image that is
  // missing.
  format_entry_line(0, 1, "a", EntryOutcome::image_unusable, &line);
  EXPECT_EQ(line, "1/1 a" + std::string(39, ' ') +
                      " image could not be used, will not copy.\n");
}

TEST(Reporter, BuffersUntilFlushUnlessEachLineIsFlushed) {
  CapturedLines sink;
  Reporter buffered(sink, /*flush_each_line=*/false);
  // An ok status here means only that the line was taken, not that it was written: the sink has
  // received nothing until Flush.
  ASSERT_TRUE(buffered.report_entry(0, 2, "a", EntryOutcome::copied).ok());
  EXPECT_EQ(sink.text(), "");
  ASSERT_TRUE(buffered.Flush().ok());
  EXPECT_EQ(sink.text(), "1/2 a" + std::string(39, ' ') + " copied\n");

  CapturedLines tty_sink;
  // Flush is not called on this one, so the text found in the sink must have been written by
  // report_entry itself.
  Reporter each_line(tty_sink, /*flush_each_line=*/true);
  ASSERT_TRUE(each_line.report_entry(0, 1, "a", EntryOutcome::copied).ok());
  EXPECT_EQ(tty_sink.text(), "1/1 a" + std::string(39, ' ') + " copied\n");
}

TEST(Reporter, WritesOutAFullBufferWithoutWaitingForFlush) {
  CapturedLines sink;
  Reporter reporter(sink, /*flush_each_line=*/false);
  size_t lines = 0;
  // The bound ends the loop if nothing is ever written out. A line here is about 90 bytes, so 64
  // KiB is reached after some 730 lines, far below 100000.
  while (sink.text().empty() && lines < 100000) {
    ASSERT_TRUE(
        reporter.report_entry(lines, 100000, "x", EntryOutcome::image_missing)
            .ok());
    ++lines;
  }
  EXPECT_LT(lines, 100000u);
  // The first write must already carry at least 64 KiB, which rules out a buffer that goes out in
  // small pieces.
  EXPECT_GE(sink.text().size(), 64u * 1024);
}

// Both streams of a run as one reader of both sees them, each write marked
// with its stream; a stream may be made to fail.
class InterleavedStreams {
 public:
  // As a nested class it may append to the private log_ of the object around it, which is how both
  // streams end up in one sequence.
  class Stream : public LineSink {
   public:
    Stream(InterleavedStreams* both, const char* mark)
        : both_(both), mark_(mark) {}
    // The mark is added once per write, not per line, so the log also shows which lines went out
    // together. A failing write returns before it touches the log and leaves no trace there.
    Status write_lines(std::string_view lines) override {
      if (fail_) return Status::IoError("standard output", ENOSPC);
      both_->log_ += mark_;
      both_->log_.append(lines);
      return Status();
    }
    // Looked at on each write, so a test can make a stream fail after the Reporter has already
    // used it.
    bool fail_ = false;

   private:
    // Points back at the enclosing object, which must therefore stay where it was built for as
    // long as its streams are used.
    InterleavedStreams* both_;
    const char* mark_;
  };
  Stream out{this, "out: "};
  Stream err{this, "err: "};
  const std::string& log() const { return log_; }

 private:
  std::string log_;
};

// The two numbers are the line and column, printed as ":3:3:". The tests pass this same status for
// several stems, so the path in an error line comes from the status and not from the stem.
const Status kMismatched =
    Status::BadContent("in/Annotations/b.xml", "mismatched tag", 3, 3);

TEST(Reporter, WritesAnUnusableEntrysErrorAfterTheLinesBeforeIt) {
  const std::string pad39(39, ' ');
  InterleavedStreams streams;
  Reporter reporter(streams.out, /*flush_each_line=*/false, /*quiet=*/false,
                    &streams.err);
  ASSERT_TRUE(reporter.report_entry(0, 3, "a", EntryOutcome::copied).ok());
  // Three steps in order: the waiting line of "a" is written out, the error goes to the other
  // stream, and the line of "b" itself is buffered. It then leaves with "c" and the summary in the
  // one write made by Flush, hence a single "out:" mark for all of them.
  ASSERT_TRUE(reporter.report_unusable(1, 3, "b", kMismatched).ok());
  ASSERT_TRUE(reporter.report_entry(2, 3, "c", EntryOutcome::copied).ok());
  ASSERT_TRUE(reporter.report_summary(RunCounters{.unusable = 1}).ok());
  ASSERT_TRUE(reporter.Flush().ok());
  EXPECT_EQ(
      streams.log(),
      "out: 1/3 a" + pad39 + " copied\n" +
          "err: annosift: in/Annotations/b.xml:3:3: mismatched tag\n" +
          "out: 2/3 b" + pad39 +
          " annotation could not be used, will not copy.\n" + "3/3 c" + pad39 +
          " copied\n" +
          "\n0 invalid bboxes in 0 invalid files, remove 0 empty files\n" +
          "1 annotations could not be used\n");
}

// No line such as "1/3 b" appears on the output, while the summary is still printed. With nothing
// buffered, no write to the output comes between the two errors.
TEST(Reporter, QuietKeepsTheErrorLinesAndTheCountOfUnusableEntries) {
  InterleavedStreams streams;
  Reporter reporter(streams.out, false, /*quiet=*/true, &streams.err);
  ASSERT_TRUE(reporter.report_unusable(0, 3, "b", kMismatched).ok());
  ASSERT_TRUE(reporter.report_unusable(2, 3, "d", kMismatched).ok());
  ASSERT_TRUE(
      reporter
          .report_summary(RunCounters{
              .removed_objects = {2}, .removed_files = {1}, .unusable = 2})
          .ok());
  ASSERT_TRUE(reporter.Flush().ok());
  EXPECT_EQ(streams.log(),
            "err: annosift: in/Annotations/b.xml:3:3: mismatched tag\n"
            "err: annosift: in/Annotations/b.xml:3:3: mismatched tag\n"
            "out: \n2 invalid bboxes in 1 invalid files, remove 0 empty files\n"
            "2 annotations could not be used\n");
}

TEST(Reporter, AnUnusableEntryFailsOnlyWhenTheLinesBeforeCannotGoOut) {
  InterleavedStreams streams;
  Reporter reporter(streams.out, false, false, &streams.err);
  ASSERT_TRUE(reporter.report_entry(0, 2, "a", EntryOutcome::copied).ok());
  streams.err.fail_ = true;
  // A lost error line is not a failure of the run. The line of "a" has gone out by now, and that
  // of "b" waits in the buffer.
  ASSERT_TRUE(reporter.report_unusable(1, 3, "b", kMismatched).ok());
  streams.out.fail_ = true;
  // Before the error of "c" can be told, the waiting line of "b" has to go out. That write fails,
  // and its status is what the caller gets.
  const Status s = reporter.report_unusable(2, 3, "c", kMismatched);
  EXPECT_EQ(s.ToString(), "standard output: No space left on device");
  // Only "a" was logged: "b" was lost in the failed write, and the error stream was failing
  // throughout.
  EXPECT_EQ(streams.log(), "out: 1/2 a" + std::string(39, ' ') + " copied\n");

  InterleavedStreams no_errors;
  // Without a sink for errors the error line is dropped, but the entry still gets its line on the
  // output.
  Reporter without_error_sink(no_errors.out, false);
  ASSERT_TRUE(without_error_sink.report_unusable(0, 1, "b", kMismatched).ok());
  ASSERT_TRUE(without_error_sink.Flush().ok());
  EXPECT_EQ(no_errors.log(),
            "out: 1/1 b" + std::string(39, ' ') +
                " annotation could not be used, will not copy.\n");
}

// Builds counters from the reasons that matter to a case; the others stay at 0. Counts are
// assigned, not added, so a reason listed twice would keep its last number.
RunCounters counters_of(
    std::initializer_list<std::pair<RemovalReason, int>> removed,
    uint64_t renamed = 0, uint64_t clipped = 0) {
  RunCounters c;
  for (const auto& [reason, n] : removed) c.removed(reason) = n;
  c.changed_objects[index_of(ChangeKind::renamed)] = renamed;
  c.changed_objects[index_of(ChangeKind::clipped)] = clipped;
  return c;
}

TEST(FormatChangesLine, NamesEveryKindWithItsCount) {
  // Shared by the last two rows, which differ only in sizes_fixed: the flag turns "3 sizes differ"
  // into "3 sizes fixed" and leaves the formats as they are.
  RunCounters images = counters_of({}, 0, 1);
  images.size_mismatches = 3;
  images.format_mismatches = 1;
  // The total is the sum of the reasons: 340 + 14 + 7 gives 361. Reasons and changes with a count
  // of 0 are left out, but the total is printed even at 0. Commas part the reasons, semicolons the
  // kinds of change.
  const struct {
    RunCounters counters;
    bool sizes_fixed;
    const char* line;
  } cases[] = {
      {RunCounters(), false, "0 objects removed\n"},
      {counters_of({{RemovalReason::class_name, 340},
                    {RemovalReason::too_small, 14},
                    {RemovalReason::duplicate, 7}},
                   0, 12),
       false,
       "361 objects removed: 340 by class, 14 too small, 7 duplicates; 12 "
       "clipped\n"},
      {counters_of({{RemovalReason::invalid, 1},
                    {RemovalReason::extreme_aspect, 2},
                    {RemovalReason::outside, 3},
                    {RemovalReason::duplicate, 1}},
                   5),
       false,
       "7 objects removed: 1 invalid, 2 of extreme shape, 3 outside, 1 "
       "duplicate; 5 renamed\n"},
      {counters_of({{RemovalReason::invalid, 1}}), false,
       "1 object removed: 1 invalid\n"},
      {images, false,
       "0 objects removed; 1 clipped; 3 sizes differ; 1 format differs\n"},
      {images, true,
       "0 objects removed; 1 clipped; 3 sizes fixed; 1 format differs\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_changes_line(c.counters, c.sizes_fixed), c.line);
  }
}

TEST(FormatStrictLine, NamesWhatMadeTheRunExitFour) {
  // 2 invalid and 359 removed by class are told as one sum, 361; this line does not split them by
  // reason. The 12 renamed objects appear as changed.
  RunCounters c = counters_of(
      {{RemovalReason::invalid, 2}, {RemovalReason::class_name, 359}}, 12);
  c.all_labels_removed = 2;
  c.image_missing = 1;
  EXPECT_EQ(format_strict_line(c, false),
            "annosift: --strict: exit 4: 361 objects removed, 12 objects "
            "changed, 2 annotations left without objects, 1 entry without its "
            "image\n");
  RunCounters one;
  // Noun and pronoun both follow the number: "1 entry without its image", but "3 entries without
  // their image". Parts with a count of 0 are left out.
  one.image_missing = 3;
  EXPECT_EQ(format_strict_line(one, false),
            "annosift: --strict: exit 4: 3 entries without their image\n");
  // A size rewritten by --fix-size is a change; one that only differs not.
  RunCounters sized;
  sized.size_mismatches = 2;
  EXPECT_EQ(format_strict_line(sized, true),
            "annosift: --strict: exit 4: 2 sizes fixed\n");
  // The check takes the same flag as the line, so the two agree on whether a differing size
  // counts.
  EXPECT_TRUE(found_anything_to_clean(sized, true));
  EXPECT_FALSE(found_anything_to_clean(sized, false));
  // An annotation kept without objects is wanted, no fault: only the
  // removals that emptied it are.
  RunCounters kept_empty{.keep_empty_on = true, .kept_empty = 4};
  EXPECT_FALSE(found_anything_to_clean(kept_empty, false));
  kept_empty.removed(RemovalReason::class_name) = 2;
  EXPECT_TRUE(found_anything_to_clean(kept_empty, false));
  // The 4 annotations kept without objects are still in the counters, yet the line names only the
  // 2 removals.
  EXPECT_EQ(format_strict_line(kept_empty, false),
            "annosift: --strict: exit 4: 2 objects removed\n");
  // A leak across splits fails --strict; duplicates within a split not.
  RunCounters leaking;
  leaking.exact_duplicate_groups = 3;
  leaking.exact_duplicate_images = 6;
  EXPECT_FALSE(found_anything_to_clean(leaking, false));
  // The duplicate counts stay set. The leaking images alone turn the answer, and the line leaves
  // the 3 groups out.
  leaking.leaking_images = 2;
  EXPECT_TRUE(found_anything_to_clean(leaking, false));
  EXPECT_EQ(format_strict_line(leaking, false),
            "annosift: --strict: exit 4: 2 images with a copy in another "
            "split\n");
}

TEST(FormatExtremeNote, SaysOnceHowManyBoxesOfExtremeShapeWent) {
  EXPECT_EQ(format_extreme_note(RunCounters()), "");
  // Boxes removed for another reason do not bring on the note: 4 invalid ones give the same result
  // as no removals at all.
  EXPECT_EQ(format_extreme_note(counters_of({{RemovalReason::invalid, 4}})),
            "");
  EXPECT_EQ(
      format_extreme_note(counters_of({{RemovalReason::extreme_aspect, 1}})),
      "annosift: note: 1 box of extreme shape was removed (see "
      "--max-aspect)\n");
  EXPECT_EQ(
      format_extreme_note(counters_of({{RemovalReason::extreme_aspect, 5}})),
      "annosift: note: 5 boxes of extreme shape were removed (see "
      "--max-aspect)\n");
}

TEST(FormatDryRunLine, NamesWhatTheDryRunStillWrote) {
  // A path with a space is printed as it is, while one with a line feed is quoted in the manner of
  // a shell, so the message stays on one line.
  const struct {
    std::string report, page, line;
  } cases[] = {
      {"", "", "annosift: dry run: nothing was written\n"},
      {"r.jsonl", "",
       "annosift: dry run: nothing was written but the report r.jsonl\n"},
      {"", "out dir/p.html",
       "annosift: dry run: nothing was written but the page out dir/p.html\n"},
      {"r.jsonl", "p.html",
       "annosift: dry run: nothing was written but the report r.jsonl and "
       "the page p.html\n"},
      {"a\nb", "",
       "annosift: dry run: nothing was written but the report "
       "'a'$'\\n''b'\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_dry_run_line(c.report, c.page), c.line);
  }
}

TEST(FormatErrorLine, PrefixesTheToolsName) {
  EXPECT_EQ(format_error_line(kMismatched),
            "annosift: in/Annotations/b.xml:3:3: mismatched tag\n");
  // The error number is turned into the system's own text. This status holds no position, so none
  // follows the path.
  EXPECT_EQ(format_error_line(Status::IoError("out/JPEGImages", ENOTDIR)),
            "annosift: out/JPEGImages: Not a directory\n");
}

// A name with control characters cannot split the line, fake a second
// message or reach a terminal as an escape sequence; one without them is
// printed as it is.
TEST(FormatErrorLine, QuotesNamesThatHoldControlCharacters) {
  // A quoted name is made of shell pieces: printable runs in plain quotes, control characters as
  // escapes in a dollar-quoted piece, which neighbours such as the tab and the 0x7f share. A quote
  // mark alone does not cause quoting, but is escaped once something else does. The position stays
  // outside the quotes. Within a cause, control characters are escaped without any quotes around
  // the name.
  const struct {
    const char* name;
    Status error;
    const char* line;
  } cases[] = {
      {"plain bytes kept", Status::IoError("in/a b'\xc3\xa9.xml", ENOENT),
       "annosift: in/a b'\xc3\xa9.xml: No such file or directory\n"},
      {"line feed", Status::IoError("in/a\nannosift: fake.xml", EIO),
       "annosift: 'in/a'$'\\n''annosift: fake.xml': Input/output error\n"},
      {"escape and quote",
       Status::BadContent("in/\x1b[2J'x\t\x7f.xml", "mismatched tag", 3, 4),
       "annosift: 'in/'$'\\x1b''[2J'\\''x'$'\\t\\x7f''.xml':3:4: mismatched "
       "tag\n"},
      {"control first and last", Status::IoError("\r\x01", EIO),
       "annosift: $'\\r\\x01': Input/output error\n"},
      {"name inside the cause",
       Status::Refused("out/a.jpg", "is the same file as in/a\n.jpg"),
       "annosift: out/a.jpg: is the same file as in/a\\n.jpg\n"},
  };
  for (const auto& c : cases) {
    // Adds the name of the row to a failure message, since the escaped strings are hard to tell
    // apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_error_line(c.error), c.line);
  }
}

}  // namespace
}  // namespace annosift
