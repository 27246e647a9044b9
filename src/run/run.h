#pragma once

#include <string>

#include "base/run_counters.h"
#include "base/status.h"
#include "fs/disk.h"
#include "report/report.h"
#include "run/budget.h"
#include "run/refusals.h"
#include "run/run_options.h"

namespace annosift {

// Runs the whole job once: makes sure that `out_dir` and its "Annotations"
// and "JPEGImages" directories exist, lists `in_dir`/Annotations once and
// visits every listed entry in listing order. An entry without an image
// (`in_dir`/JPEGImages/<stem><ext> for any of options.image_exts, the
// first that exists pairing) is reported and skipped; the
// annotation of every other entry is cleaned and either written to the
// output dataset beside a copy of its image, or dropped when no object is
// left. With options.image_sets, the split lists then follow, filtered to
// the stems this run copied (see carry_image_sets(); written unless
// options.dry_run; their results in outcome->image_sets); they are found,
// and output directories of theirs that are the input's refused, before
// anything is created. Ends with the closing summary.
//
// Refuses (kRefused), before creating anything, an output root that is the
// input root, an output "Annotations" or "JPEGImages" that is any of the
// input's root, "Annotations" and "JPEGImages", and any of the three that
// lies in the input's "Annotations", "JPEGImages" or "ImageSets". The output
// root and its two directories are then opened once and checked again, and
// every output file is made, linked, renamed and removed through those handles
// (or through that of a directory standing at an image's path, which must not
// be one of the input's), so no change to the output paths during the run
// can lead a write into the input's directories. The first failure ends
// the run: the summary is not reported, and everything finished before
// stays in place. A cancellation through `options.control` ends it the
// same way, before the next entry.
//
// With options.keep_going, an entry whose own annotation cannot be used
// (it is missing, unreadable, no regular file, larger than
// kMaxAnnotationBytes, changed while it was read or not well-formed, a
// coordinate is no number or an extent not finite, a name cannot be
// written in US-ASCII) does not end the run: it is reported through
// Reporter::report_unusable(), nothing is written for it, none of its
// removals is counted, and it is added to outcome->unusable when `outcome`
// is given. A resource the process ran out of (descriptors, memory) is
// no fault of the annotation and still ends the run.
//
// With options.check_images, every paired image is opened once and checked
// (probe_image(), or at kDecode read whole and decode_image()) before its
// annotation is read; the copy is made from what the check opened or
// read. An image at fault fails its entry as an annotation that cannot be
// used does, and options.keep_going skips it the same way. After the
// entries, a note on the reporter's error sink (Reporter::report_note(),
// after the summary) tells of images of the stems left without one under
// other extensions (also without the option), and the images no entry
// paired are counted and reported.
//
// With `workers` > 0, up to that many threads (fewer where descriptors or
// the registry of named temporaries run short: fit_pool()) read, clean and
// stage the entries ahead of the one being finished, and put their files in
// place ahead of their turn where the names are free; the lines, the
// counts, the report, the output files left and the point and message of a
// failure are still those of a run on one thread (`workers` == 0, which is
// also what happens when the input and output trees overlap). Why: the
// argument in docs/design.md.
//
// With options.report_path, the JSON Lines report (report/records.h): one
// record per finished entry and, last, the summary record or, after a
// failure, the error record. It is staged after the refusals (before the
// output directories are made, or once they are when it is to go in one of
// them) and put in place whole when the run ends, success or failure (a
// refusal, or a failure before it was staged, leaves none); on success it
// is in place,
// and the lines made so far written out, before the summary line is
// reported. A failure to write or place it fails the run. Refused, before
// anything is created, when its directory is the input root or lies in the
// input's "Annotations", "JPEGImages" or "ImageSets", or is the output's
// "Annotations" or "JPEGImages" (with options.image_sets, its "ImageSets"
// or a directory in that). A report that is a stream (see ReportFile) is
// written to as the run goes instead. When standard output fails at the
// summary, the error record is written over the summary record in place;
// when no report ending in the error can be left, the status returned says
// so.
//
// With options.html_path, the run's page (render_page()), staged and put
// in place like the report: after success before the summary line, showing
// the error after a failure, and put in place again showing it when the
// summary line or the table fails after it was placed. Its images are
// linked from its directory to the output's copy where the run made one,
// else to the input's image. Refused where the report is, before anything
// is created.
// With options.stats, the table of objects per label (format_stats_table())
// follows the summary through the reporter; a failure to write it fails
// the run as the summary's would. With either, or options.picture, the
// picture the two show is handed back in outcome->picture.
//
// With options.dry_run, every entry is read and judged as the real run
// would (the annotation read, filtered and serialised, the image opened),
// with the same lines, counts and read-side failures, but nothing is
// created or written except the report: no output directory, no staged
// file. The refusals are the same.
//
// With options.replace (not in a dry run), the whole output (the two
// directories, the split lists, the export) is built in a staging
// directory of the output root (Replacement) and handed over once the run
// has gone through, before the report, the page and the summary line;
// what stood there is removed once those are written, and put back when
// one of them fails, also at a signal. Without it, after success, a note
// (earlier_files_note()) tells of the files of an earlier run that the
// output's two directories still hold. A cancellation through
// options.control is heeded before each entry and once more before the
// export or the output is handed over; after that the run goes through.
// With options.control->signal set, the cancellation is told as
// "cancelled by SIG<NAME>".
//
// When `counts` is given, it receives the totals of the entries whose
// outcome took effect (output put in place, or dropped, or the image found
// missing), after a failure as after success; a failure before the first
// entry leaves them all 0.
Status run_job(Disk& disk, const std::string& in_dir,
               const std::string& out_dir, Reporter* reporter, unsigned workers,
               const RunOptions& options = RunOptions(),
               RunCounters* counts = nullptr, RunOutcome* outcome = nullptr);

}  // namespace annosift
