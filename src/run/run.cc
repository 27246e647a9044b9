#include "run/run.h"

#include <fcntl.h>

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
#include "report/records.h"
#include "run/export_follower.h"
#include "run/pipeline.h"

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
// holds the root to disk, so that every name put in them survives a power
// cut. A directory that could not be opened holds nothing of this run.
Status sync_output_dirs(Disk& disk, const std::string& out_dir,
                        const OutputHandles& handles) {
  for (const DirHandle* dir : {&handles.xml, &handles.jpg, &handles.root}) {
    if (dir->fd() < 0) continue;
    Status s = sync_directory(disk, dir->fd(), ".", dir->path());
    if (!s.ok()) return s;
  }
  const std::string parent = parent_dir(out_dir);
  return sync_directory(disk, AT_FDCWD, parent.c_str(), parent);
}

Status ensure_dir(Disk& disk, const std::string& path) {
  if (path_exists(disk, path)) return Status();
  return make_dirs(disk, path);
}

// What a step that ran out of memory on `path` fails with.
Status out_of_memory(const std::string& path) {
  return Status::IoError(path, "out of memory", ENOMEM);
}

// Ends the report after the run ended with `s`, and after success tells
// the summary. After success the lines made so far are written out first,
// so that a report with its summary never stands beside a run that failed;
// then the summary record, the report is put in place, and the summary
// line written out. When that line fails, the report is put in place again
// with the error record in place of the summary record. After a failure
// the error record, and the report is put in place if it can be; the run's
// own failure stays the one told. Returns the run's status.
Status end_report(ReportFile* report, Status s, size_t failed_index,
                  const RunCounters& counts, Reporter* reporter) {
  if (s.ok()) s = reporter->Flush();
  std::string last;
  if (s.ok()) {
    append_summary_record(counts, &last);
    s = report->append(last);
    if (s.ok()) s = report->place();
    if (!s.ok()) return s;
    s = reporter->report_summary(counts);
    if (s.ok()) s = reporter->Flush();
    if (!s.ok()) {
      last.clear();
      append_error_record(s, 0, &last);
      report->replace_last_append(last);
    }
    return s;
  }
  if (report->usable()) {
    append_error_record(s, failed_index, &last);
    if (report->append(last).ok()) report->place();
  }
  return s;
}

// Carries the split lists over after the entries (see carry_image_sets()),
// with a report record for each once all are in place.
Status carry_lists(Disk& disk, const ImageSets& sets, const std::string& in_dir,
                   const std::string& out_dir, const RunOptions& options,
                   bool sync, StemSet* copied, ReportFile* report,
                   RunOutcome* outcome) {
  std::vector<ImageSetResult> own;
  std::vector<ImageSetResult>& lists =
      outcome != nullptr ? outcome->image_sets : own;
  copied->freeze();
  Status s = carry_image_sets(disk, sets, in_dir, out_dir, *copied,
                              !options.dry_run, sync, &lists);
  for (size_t k = 0; s.ok() && report != nullptr && k < lists.size(); ++k) {
    std::string record;
    append_image_set_record(lists[k].path, lists[k].lines, lists[k].kept,
                            &record);
    s = report->append(record);
  }
  return s;
}

Status run_job_in(Disk& disk, const std::string& in_dir,
                  const std::string& out_dir, Reporter* reporter,
                  unsigned workers, const RunOptions& options,
                  RunCounters* counts, RunOutcome* outcome) {
  const DatasetDirs dirs = derive_dirs(in_dir, out_dir);
  const DatasetIds input =
      ids_of_paths(disk, in_dir, dirs.xml_in_dir, dirs.jpg_in_dir);
  const bool reporting = !options.report_path.empty();
  const NamedId report_dir =
      reporting ? id_of_path(disk, parent_dir(options.report_path)) : NamedId{};
  Status s = refuse_output_over_input(
      input, ids_of_paths(disk, out_dir, dirs.xml_out_dir, dirs.jpg_out_dir));
  if (s.ok() && reporting) {
    s = refuse_report_in_input(options.report_path, report_dir, input);
  }
  // The split lists are found, and their output directories checked, before
  // anything is made, like the refusals above; they are carried over after
  // the last entry.
  ImageSets image_sets;
  if (s.ok() && options.image_sets) {
    s = find_image_sets(disk, in_dir, out_dir, &image_sets);
  }
  if (!s.ok()) return s;

  // The report is staged where its directory already exists, so that a
  // failure to make the output's directories is reported too; one meant
  // for a directory that the run makes (the output root) is staged once
  // it exists.
  std::unique_ptr<ReportFile> report;
  const auto start_report = [&] {
    report = std::make_unique<ReportFile>(disk);
    report->set_sync(options.sync);
    Status started = report->create(options.report_path);
    // Again on the directory it is staged in.
    if (started.ok()) {
      started = refuse_report_in_input(
          options.report_path, id_of_handle(report->directory()), input);
    }
    if (!started.ok()) report.reset();
    return started;
  };
  if (reporting && report_dir.id) s = start_report();
  if (!s.ok()) return s;

  OutputHandles handles(disk);
  if (!options.dry_run) {
    s = ensure_dir(disk, out_dir);
    if (s.ok()) s = open_output(disk, out_dir, dirs, &handles);
    // Checked again on what was opened, through which every file is
    // written: a path changed since the first check cannot lead a write
    // into the input.
    if (s.ok()) {
      s = refuse_output_over_input(
          input, {id_of_handle(handles.root), id_of_handle(handles.xml),
                  id_of_handle(handles.jpg)});
    }
  }
  if (s.ok() && reporting && report == nullptr) s = start_report();
  if (!s.ok()) {
    if (report == nullptr) return s;
    return end_report(report.get(), s, 0, RunCounters(), reporter);
  }
  const bool sync = options.sync && !options.dry_run;
  OutputDirs out{handles.xml, handles.jpg, {}, sync};
  for (const NamedId* in : {&input.root, &input.xml, &input.jpg}) {
    if (in->id) out.input_dirs.push_back(*in->id);
  }

  std::vector<Follower*> followers = options.followers;
  // The exports, staged in the output root before the first entry; a dry
  // run checks what they check and writes none.
  std::unique_ptr<ExportFollower> exporter;
  if (options.exports.any()) {
    // A given class list (--classes) goes in through ExportClasses::FromList.
    exporter = std::make_unique<ExportFollower>(
        disk, options.dry_run ? nullptr : &handles.root, out_dir,
        options.exports, ExportClasses(), sync, fit_pool(workers).workers);
    s = exporter->start();
    followers.push_back(exporter.get());
  }

  NameList names(disk);
  if (s.ok()) s = names.take(dirs.xml_in_dir);
  PipelineResult result;
  if (s.ok()) {
    // A dry run writes nothing that the input could see.
    const bool one_thread =
        workers == 0 ||
        (!options.dry_run && trees_may_overlap(disk, in_dir, out_dir));
    const PipelineInputs entries{disk,    dirs,     out,
                                 &names,  reporter, report.get(),
                                 options, outcome,  followers};
    s = run_entries(
        entries, one_thread ? PoolSize() : fit_pool(workers),
        names_are_exact(handles.xml.fd()) && names_are_exact(handles.jpg.fd()),
        &result);
    if (s.ok() && options.image_sets) {
      s = carry_lists(disk, image_sets, in_dir, out_dir, options, sync,
                      &result.copied_stems, report.get(), outcome);
    }
    for (size_t k = 0; s.ok() && k < followers.size(); ++k) {
      s = followers[k]->finish();
    }
  }
  if (s.ok() && sync) s = sync_output_dirs(disk, out_dir, handles);
  if (counts != nullptr) *counts = result.counters;
  if (report != nullptr) {
    return end_report(report.get(), s, result.failed_index, result.counters,
                      reporter);
  }
  if (s.ok()) s = reporter->report_summary(result.counters);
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
