#include "run/run.h"

#include <fcntl.h>
#include <string.h>

#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "base/layout.h"
#include "base/run_counters.h"
#include "fs/dir_handle.h"
#include "fs/file_ops.h"
#include "fs/name_list.h"
#include "fs/path.h"
#include "image_sets/image_sets.h"
#include "output/output.h"
#include "output/report_file.h"
#include "picture/html_page.h"
#include "picture/stats_table.h"
#include "report/records.h"
#include "run/export_follower.h"
#include "run/image_dir.h"
#include "run/picture_follower.h"
#include "run/pipeline.h"
#include "voc/voc_dataset.h"

namespace annosift {
namespace {

// The output's root and two directories, each opened once.
struct OutputHandles {
  explicit OutputHandles(Disk& disk) : root(disk), xml(disk), jpg(disk) {}
  DirHandle root, xml, jpg;
};

// Opens the output root, makes its two directories where nothing stands
// yet, and opens them. A root that cannot be opened fails the run where
// making "JPEGImages" in it would have. A directory that cannot be opened
// (a file stands there) is no failure yet: its handle stays unusable, and
// the first file meant for it fails.
Status open_output(Disk& disk, const std::string& out_dir,
                   const DatasetDirs& dirs, OutputHandles* out) {
  if (!out->root.open(AT_FDCWD, out_dir, out_dir)) {
    return Status::IoError(dirs.jpg_out_dir, out->root.error());
  }
  Status s = ensure_dir_at(disk, out->root.fd(), kImagesDir, dirs.jpg_out_dir);
  if (s.ok()) {
    s = ensure_dir_at(disk, out->root.fd(), kAnnotationsDir, dirs.xml_out_dir);
  }
  if (!s.ok()) return s;
  out->jpg.open(out->root.fd(), kImagesDir, dirs.jpg_out_dir);
  out->xml.open(out->root.fd(), kAnnotationsDir, dirs.xml_out_dir);
  return Status();
}

// Flushes the output's two directories, its root and the directory that
// holds the root to disk, and the directory holding each of `made` (the
// ancestors of the root that the run made, from the top), so that every
// name put in them survives a power cut, the names of the directories
// made on the way to the root included. A directory that could not be
// opened holds nothing of this run.
Status sync_output_dirs(Disk& disk, const std::string& out_dir,
                        const OutputHandles& handles,
                        const std::vector<std::string>& made) {
  for (const DirHandle* dir : {&handles.xml, &handles.jpg, &handles.root}) {
    if (dir->fd() < 0) continue;
    Status s = sync_directory(disk, dir->fd(), ".", dir->path());
    if (!s.ok()) return s;
  }
  const std::string parent = parent_dir(out_dir);
  Status s = sync_directory(disk, AT_FDCWD, parent.c_str(), parent);
  // From the bottom, each once: the root's parent is done, and the root
  // holds its own name only in the directory above it.
  for (auto dir = made.rbegin(); s.ok() && dir != made.rend(); ++dir) {
    const std::string holder = parent_dir(*dir);
    if (holder == parent) continue;
    s = sync_directory(disk, AT_FDCWD, holder.c_str(), holder);
  }
  return s;
}

// Makes directory `path` with its missing ancestors, each one made added to
// `*made`.
Status ensure_dir(Disk& disk, const std::string& path,
                  std::vector<std::string>* made) {
  if (path_exists(disk, path)) return Status();
  return make_dirs(disk, path, made);
}

// Refuses, before anything is made, each of `dirs` that exists and lies in
// one of the input's trees (see InputGuard), also through a symbolic link.
Status refuse_output_in_input(Disk& disk, const InputGuard& guard,
                              std::initializer_list<const std::string*> dirs) {
  for (const std::string* path : dirs) {
    DirHandle dir(disk);
    if (!dir.open(AT_FDCWD, *path, *path)) continue;
    Status s = guard.refuse(disk, dir);
    if (!s.ok()) return s;
  }
  return Status();
}

// The run's failure `s`, told with what became of the report that could
// not be ended with it (`lost`, why): so that no one looks for it.
Status with_report_lost(const Status& s, const ReportFile& report,
                        const Status& lost, bool withdrawn) {
  std::string what;
  if (report.is_stream()) {
    what = "report " + report.path() + " cut short: ";  // none to take back
  } else if (withdrawn) {
    what = "no report left, " + report.path() + " could not take the error: ";
  } else {
    what = "report " + report.path() + " left without the error: ";
  }
  return s.with_cause(s.cause() + " (" + what + lost.cause() + ")");
}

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
};

// After the run failed with `s`: the page shows the error, put in place
// again where it was placed, else placed if it can be (unless its own write
// was what failed).
void end_page(const Closing& c, const Status& s, bool placed, bool failed) {
  if (c.page == nullptr || failed) return;
  c.picture->set_error(error_text(s));
  const std::string page = render_page(*c.picture, "");
  if (placed) {
    bool withdrawn = false;
    c.page->replace_last_append(page, &withdrawn);
  } else if (c.page->usable() && c.page->append(page).ok()) {
    c.page->place();
  }
}

// Ends the report and the page after the run ended with `s`, and after
// success tells the summary (and the table). After success the lines made
// so far are written out first, so that a report with its summary, or a
// page without an error, never stands beside a run that failed; then the
// page and the report with its summary record are put in place, and the
// summary line (and the table) written out. When that fails, the placed
// report has the error record written over its summary record, in place
// (when even that fails, it is taken back, and the error told says so),
// and the placed page is put in place again showing the error. After a
// failure the error record ends the report, the page shows the error, and
// each is put in place if it can be; the run's own failure stays the one
// told. Returns the run's status.
Status end_run(const Closing& c, Status s, size_t failed_index,
               const RunCounters& counts, Reporter* reporter) {
  const bool staged = c.report != nullptr || c.page != nullptr || c.handed_over;
  if (s.ok() && staged) s = reporter->Flush();
  bool page_placed = false, page_failed = false;
  std::string last;
  if (s.ok() && c.page != nullptr) {
    s = c.page->append(render_page(*c.picture, ""));
    if (s.ok()) s = c.page->place();
    page_placed = s.ok();
    page_failed = !s.ok();
  }
  if (s.ok() && c.report != nullptr) {
    append_summary_record(counts, &last);
    s = c.report->append(last);
    if (s.ok()) s = c.report->place();
    if (!s.ok()) {
      end_page(c, s, page_placed, page_failed);
      return s;
    }
  }
  if (s.ok()) {
    s = reporter->report_summary(counts);
    if (s.ok() && c.changes) {
      s = reporter->report_lines(format_changes_line(counts, c.sizes_fixed));
    }
    if (s.ok() && c.stats) {
      s = reporter->report_lines(format_stats_table(*c.picture));
    }
    if (s.ok() && staged) s = reporter->Flush();
    if (s.ok()) return s;
    if (c.report != nullptr) {
      last.clear();
      append_error_record(s, 0, &last);
      bool withdrawn = false;
      const Status ended = c.report->replace_last_append(last, &withdrawn);
      if (!ended.ok()) s = with_report_lost(s, *c.report, ended, withdrawn);
    }
    end_page(c, s, page_placed, page_failed);
    return s;
  }
  end_page(c, s, page_placed, page_failed);
  if (c.report == nullptr) return s;
  Status lost = c.report->failure();
  if (lost.ok()) {
    append_error_record(s, failed_index, &last);
    lost = c.report->append(last);
    if (lost.ok()) lost = c.report->place();
  }
  // Told once when the report's own write was what failed.
  if (!lost.ok() && lost.ToString() != s.ToString()) {
    s = with_report_lost(s, *c.report, lost, /*withdrawn=*/true);
  }
  return s;
}

// Whether the run was asked to stop.
bool cancelled(const RunOptions& options) {
  return options.control != nullptr && options.control->cancel.load();
}

// `s`, and a cancellation told with the signal that asked for it.
Status with_signal(const Status& s, const RunOptions& options) {
  if (s.code() != Status::Code::kCancelled || options.control == nullptr) {
    return s;
  }
  const int sig = options.control->signal.load();
  const char* name = sig != 0 ? sigabbrev_np(sig) : nullptr;
  if (name == nullptr) return s;
  return s.with_cause(s.cause() + " by SIG" + name);
}

// Keeps the export handed over when the run ended with `s` ok, else puts
// back what stood before it; returns the run's status, told with what
// could not be put back. After success, what could not be removed of the
// earlier export, set aside, goes into `*note` (the run's outputs are whole
// and this run's, so it stays a success).
Status settle_export(ExportFollower* exporter, const Status& s,
                     std::string* note) {
  const Status settled = exporter->settle(s.ok());
  if (settled.ok()) return s;
  if (s.ok()) {
    *note = "annosift: note: the earlier export, set aside, is left: " +
            format_error_line(settled).substr(10);
    return s;
  }
  return s.with_cause(s.cause() +
                      " (the earlier export could not be put back: " +
                      settled.ToString() + ")");
}

// Carries the split lists over after the entries (see carry_image_sets()),
// with a report record for each once all are in place.
Status carry_lists(Disk& disk, const ImageSets& sets, const std::string& in_dir,
                   const DirHandle& out_root, const RunOptions& options,
                   bool sync, StemSet* copied, ReportFile* report,
                   RunOutcome* outcome) {
  std::vector<ImageSetResult> own;
  std::vector<ImageSetResult>& lists =
      outcome != nullptr ? outcome->image_sets : own;
  copied->freeze();
  Status s = carry_image_sets(disk, sets, in_dir, out_root, *copied,
                              !options.dry_run, sync, &lists);
  for (size_t k = 0; s.ok() && report != nullptr && k < lists.size(); ++k) {
    std::string record;
    append_image_set_record(lists[k].path, lists[k].lines, lists[k].kept,
                            &record);
    s = report->append(record);
  }
  return s;
}

// The path from the page's directory to `root`, for the links of its
// images; "" (the page's own directory) when either cannot be resolved.
std::string prefix_to(Disk& disk, const std::string& page_path,
                      const std::string& root) {
  std::string page_dir, target;
  if (disk.RealPath(parent_dir(page_path).c_str(), &page_dir) != 0 ||
      disk.RealPath(root.c_str(), &target) != 0) {
    return "";
  }
  return relative_dir(page_dir, target);
}

// After the entries: the note on images of their stems under other
// extensions, when entries had no image (a directory that cannot be listed
// then only leaves the note out), and with options.check_images the
// images no entry paired, counted and each given a record.
Status look_at_images(Disk& disk, const DatasetDirs& dirs,
                      const RunOptions& options, PipelineResult* result,
                      ReportFile* report, std::string* note) {
  const bool checking = options.check_images != ImageCheck::kNone;
  if (!checking && result->missing_stems.empty()) return Status();
  ImageDirFindings found;
  Status s = look_at_image_dir(
      disk, dirs.jpg_in_dir, result->missing_stems, options.image_exts,
      checking ? &result->paired_images : nullptr, &found);
  if (!s.ok()) return checking ? s : Status();
  *note = std::move(found.note);
  result->counters.orphan_images = found.orphans.size();
  for (size_t k = 0; report != nullptr && k < found.orphans.size(); ++k) {
    std::string record;
    append_orphan_image_record(found.orphans[k], &record);
    s = report->append(record);
    if (!s.ok()) return s;
  }
  return Status();
}

Status run_job_in(Disk& disk, const std::string& in_dir,
                  const std::string& out_dir, Reporter* reporter,
                  unsigned workers, const RunOptions& options,
                  RunCounters* counts, RunOutcome* outcome) {
  const DatasetDirs dirs = derive_dirs(in_dir, out_dir);
  const DatasetIds input =
      ids_of_paths(disk, in_dir, dirs.xml_in_dir, dirs.jpg_in_dir);
  const InputGuard guard = guard_input(disk, in_dir);
  const InputGuard report_guard = guard_input_for_reports(disk, in_dir);
  const bool reporting = !options.report_path.empty();
  const bool paging = !options.html_path.empty();
  const NamedId report_dir =
      reporting ? id_of_path(disk, parent_dir(options.report_path)) : NamedId{};
  Status s = refuse_output_over_input(
      input, ids_of_paths(disk, out_dir, dirs.xml_out_dir, dirs.jpg_out_dir));
  if (s.ok()) {
    s = refuse_output_in_input(
        disk, guard, {&out_dir, &dirs.xml_out_dir, &dirs.jpg_out_dir});
  }
  if (s.ok()) s = refuse_targets(disk, guard, report_guard, out_dir, options);
  // The split lists are found, and their output directories checked, before
  // anything is made, like the refusals above; they are carried over after
  // the last entry.
  ImageSets image_sets;
  if (s.ok() && options.image_sets) {
    s = find_image_sets(disk, in_dir, out_dir, &image_sets);
    if (s.ok() && !options.dry_run) {
      s = check_room_for_lists(disk, image_sets, in_dir);
    }
  }
  if (!s.ok()) return s;

  // The report is staged where its directory already exists, so that a
  // failure to make the output's directories is reported too; one meant
  // for a directory that the run makes (the output root) is staged once
  // it exists.
  OutputHandles handles(disk);
  std::unique_ptr<ReportFile> report;
  const auto start_report = [&] {
    report = std::make_unique<ReportFile>(disk);
    report->set_sync(options.sync);
    Status started = report->create(options.report_path);
    // Again on the directory it is staged in.
    if (started.ok()) {
      started =
          refuse_report_in_input(disk, options.report_path, report->directory(),
                                 report_guard, out_dir);
    }
    for (const DirHandle* dir : {&handles.xml, &handles.jpg}) {
      if (started.ok() && dir->fd() >= 0 &&
          dir->id() == report->directory().id()) {
        started = Status::Refused(
            options.report_path, "lies in the output directory " + dir->path());
      }
    }
    if (!started.ok()) report.reset();
    return started;
  };
  if (reporting && report_dir.id) s = start_report();
  if (!s.ok()) return s;

  // The run's picture, and its page, staged as the report is, and refused
  // in the input's and the output's annotations and images.
  std::shared_ptr<RunPicture> picture;
  if (paging || options.stats || options.picture) {
    picture = std::make_shared<RunPicture>();
  }
  std::unique_ptr<ReportFile> page;
  const auto start_page = [&] {
    page = std::make_unique<ReportFile>(disk);
    page->set_sync(options.sync);
    Status started = page->create(options.html_path);
    if (started.ok()) {
      started = refuse_report_in_input(
          disk, options.html_path, page->directory(), report_guard, out_dir);
    }
    for (const DirHandle* dir : {&handles.xml, &handles.jpg}) {
      if (started.ok() && dir->fd() >= 0 &&
          dir->id() == page->directory().id()) {
        started = Status::Refused(
            options.html_path, "lies in the output directory " + dir->path());
      }
    }
    if (!started.ok()) page.reset();
    return started;
  };
  bool handed_over = false;
  const auto closing = [&] {
    return Closing{report.get(),    page.get(),  picture.get(),
                   options.stats,   handed_over, counts_changes(options),
                   options.fix_size};
  };
  if (paging) {
    const NamedId page_dir = id_of_path(disk, parent_dir(options.html_path));
    if (page_dir.id) s = start_page();
    if (!s.ok()) {
      if (report == nullptr) return s;
      return end_run(closing(), s, 0, RunCounters(), reporter);
    }
  }

  std::vector<std::string> made;  // by ensure_dir(), for --sync
  if (!options.dry_run) {
    s = ensure_dir(disk, out_dir, &made);
    if (s.ok()) s = open_output(disk, out_dir, dirs, &handles);
    // Checked again on what was opened, through which every file is
    // written: a path changed since the first check cannot lead a write
    // into the input.
    if (s.ok()) {
      s = refuse_output_over_input(
          input, {id_of_handle(handles.root), id_of_handle(handles.xml),
                  id_of_handle(handles.jpg)});
    }
    for (const DirHandle* dir : {&handles.root, &handles.xml, &handles.jpg}) {
      if (s.ok()) s = guard.refuse(disk, *dir);
    }
  }
  if (s.ok() && reporting && report == nullptr) s = start_report();
  if (s.ok() && paging && page == nullptr) s = start_page();
  if (!s.ok()) {
    if (report == nullptr && page == nullptr) return s;
    return end_run(closing(), s, 0, RunCounters(), reporter);
  }
  const bool sync = options.sync && !options.dry_run;
  OutputDirs out{handles.xml, handles.jpg, guard, sync};

  std::vector<Follower*> followers = options.followers;
  std::unique_ptr<PictureFollower> picture_follower;
  if (picture != nullptr) {
    picture_follower = std::make_unique<PictureFollower>(
        picture.get(), paging ? prefix_to(disk, options.html_path, in_dir) : "",
        paging && !options.dry_run ? prefix_to(disk, options.html_path, out_dir)
                                   : "",
        options.dry_run);
    followers.push_back(picture_follower.get());
    if (outcome != nullptr) outcome->picture = picture;
  }
  // The exports, staged in the output root before the first entry; a dry
  // run checks what they check and writes none.
  std::unique_ptr<ExportFollower> exporter;
  if (options.exports.any()) {
    // The classes in the order --classes gives them, else as met.
    ExportClasses classes;
    if (options.rules.keep_classes) {
      s = ExportClasses::FromList(options.rules.class_order, &classes);
    }
    exporter = std::make_unique<ExportFollower>(
        disk, options.dry_run ? nullptr : &handles.root, out_dir,
        options.exports, std::move(classes), sync,
        fit_pool(disk, workers).workers);
    if (s.ok()) s = exporter->start();
    followers.push_back(exporter.get());
  }

  const VocReader reader(disk, dirs.xml_in_dir, dirs.jpg_in_dir,
                         options.image_exts);
  const VocWriter writer;
  NameList names(disk);
  if (s.ok()) s = reader.list(&names);
  PipelineResult result;
  std::string note;  // on images of the missing stems, told last
  if (s.ok()) {
    // A dry run writes nothing that the input could see.
    const bool one_thread =
        workers == 0 ||
        (!options.dry_run && trees_may_overlap(disk, in_dir, out_dir));
    const PipelineInputs entries{disk,    dirs,    reader,   writer,
                                 out,     &names,  reporter, report.get(),
                                 options, outcome, followers};
    s = run_entries(entries, one_thread ? PoolSize() : fit_pool(disk, workers),
                    names_are_exact(disk, handles.xml.fd()) &&
                        names_are_exact(disk, handles.jpg.fd()),
                    &result);
    if (s.ok()) {
      s = look_at_images(disk, dirs, options, &result, report.get(), &note);
    }
    if (s.ok() && options.image_sets) {
      s = carry_lists(disk, image_sets, in_dir, handles.root, options, sync,
                      &result.copied_stems, report.get(), outcome);
    }
    // The last moment a cancellation stops the run: from here on its
    // outputs are handed over, and it goes to its end.
    if (s.ok() && cancelled(options)) s = Status::Cancelled();
    for (size_t k = 0; s.ok() && k < followers.size(); ++k) {
      s = followers[k]->finish();
    }
  }
  if (s.ok() && sync) s = sync_output_dirs(disk, out_dir, handles, made);
  if (counts != nullptr) *counts = result.counters;
  handed_over = exporter != nullptr && !options.dry_run;
  s = end_run(closing(), with_signal(s, options), result.failed_index,
              result.counters, reporter);
  std::string left;  // of the earlier export
  if (exporter != nullptr) s = settle_export(exporter.get(), s, &left);
  if (s.ok() && !counts_changes(options)) {
    const std::string extreme = format_extreme_note(result.counters);
    if (!extreme.empty()) s = reporter->report_note(extreme);
  }
  if (s.ok() && !note.empty()) s = reporter->report_note(note);
  if (s.ok() && !left.empty()) s = reporter->report_note(left);
  return s;
}

}  // namespace

Status run_job(Disk& disk, const std::string& in_dir,
               const std::string& out_dir, Reporter* reporter, unsigned workers,
               const RunOptions& options, RunCounters* counts,
               RunOutcome* outcome) {
  if (counts != nullptr) *counts = RunCounters();
  // Every step of an entry has a guard of its own; this one catches what
  // runs out before the first entry or between entries.
  try {
    return run_job_in(disk, in_dir, out_dir, reporter, workers, options, counts,
                      outcome);
  } catch (const std::bad_alloc&) {
    return out_of_memory(path_join(in_dir, kAnnotationsDir));
  }
}

}  // namespace annosift
