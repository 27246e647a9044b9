#include "run/run.h"

#include <string.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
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
#include "picture/stats_table.h"
#include "report/records.h"
#include "run/closing.h"
#include "run/export_follower.h"
#include "run/image_dir.h"
#include "run/image_hashes.h"
#include "run/input_format.h"
#include "run/output_root.h"
#include "run/picture_follower.h"
#include "run/pipeline.h"
#include "run/replacement.h"
#include "run/report_staging.h"
#include "version.h"

namespace annosift {
namespace {

// The time now, in UTC, as "2027-01-03 15:24:54 UTC".
std::string now_utc() {
  const time_t now = time(nullptr);
  struct tm parts;
  char text[32];
  if (gmtime_r(&now, &parts) == nullptr ||
      strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
    return "";
  }
  return text;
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

// The names in the output root of the cleaned dataset's own files and
// folders: its two directories (the first part of each), YOLO's
// classes.txt, and COCO's instances file where it stands at the root.
std::vector<std::string> dataset_names(const InputDataset& dataset) {
  std::vector<std::string> names;
  const auto add = [&](std::string_view path) {
    const std::string name(path.substr(0, path.find('/')));
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  };
  add(dataset.samples_name);
  add(dataset.images_name);
  if (dataset.format == DatasetFormat::yolo) add(kClassesFile);
  if (dataset.format == DatasetFormat::coco) add(dataset.coco_out);
  return names;
}

// The names a run with --replace hands over: the dataset's own, the split
// lists' with options.image_sets or options.split (YOLO's beside its
// images), and the export's with options.exports (every format's, so that
// an earlier export of another one goes too).
std::vector<std::string> replaced_names(const RunOptions& options,
                                        const InputDataset& dataset) {
  std::vector<std::string> names = dataset_names(dataset);
  const bool yolo = dataset.format == DatasetFormat::yolo;
  if (options.image_sets || (options.split && !yolo)) {
    names.push_back(kImageSetsDir);
  }
  for (size_t k = 0; options.split && yolo && k < options.split->shares.size();
       ++k) {
    names.push_back(options.split->shares[k].name + ".txt");
  }
  if (options.exports.any()) {
    for (const char* name : {kLabelsDir, kClassesFile, kYamlFile, kImagesLink,
                             kTrainList, kValList, kTestList, kDarknetData,
                             kCocoFile, kAnnotationsDir, kImagesDir}) {
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
  }
  return names;
}

// The new split lists (--split), each with a record: VOC's
// ImageSets/Main/<split>.txt of stems, YOLO's <split>.txt of the images'
// paths from the root ("./images/a.jpg"); a dry run writes none.
Status write_new_splits(Disk& disk, const DirHandle& root,
                        const InputDataset& dataset, const InputGuard& guard,
                        const RunOptions& options, const SplitResult& split,
                        bool sync, ReportFile* report) {
  const bool yolo = dataset.format == DatasetFormat::yolo;
  const std::string dir = yolo ? "" : std::string(kImageSetsDir) + "/Main";
  std::vector<std::string> names, texts;
  for (size_t k = 0; k < options.split->shares.size(); ++k) {
    names.push_back(options.split->shares[k].name);
    std::string text;
    for (const std::string& line : yolo ? split.images[k] : split.stems[k]) {
      text += yolo ? "./" + dataset.images_name + "/" + line : line;
      text += '\n';
    }
    texts.push_back(std::move(text));
  }
  Status s;
  if (!options.dry_run) {
    s = write_split_lists(disk, root, dir, guard, names, texts, sync);
  }
  for (size_t k = 0; s.ok() && report != nullptr && k < names.size(); ++k) {
    std::string record;
    append_split_record((dir.empty() ? "" : dir + "/") + names[k] + ".txt",
                        names[k], split.stems[k].size(), &record);
    s = report->append(record);
  }
  return s;
}

// After the entries: the note on images of their stems under other
// extensions, when entries had no image (a directory that cannot be listed
// then only leaves the note out; `image_exts` are those tried), and with
// options.check_images the images no entry paired, counted and each given
// a record.
Status look_at_images(Disk& disk, const DatasetDirs& dirs,
                      const RunOptions& options,
                      const std::vector<std::string>& image_exts,
                      PipelineResult* result, ReportFile* report,
                      std::string* note) {
  const bool checking = options.check_images != ImageCheck::kNone;
  if (!checking && result->missing_stems.empty()) return Status();
  ImageDirFindings found;
  Status s = look_at_image_dir(
      disk, dirs.jpg_in_dir, result->missing_stems, image_exts,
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
  InputDataset dataset;
  if (Status found = find_input(disk, in_dir, options, &dataset); !found.ok()) {
    return found;
  }
  if (options.tell_layout) {
    if (Status s = reporter->report_note(found_line(dataset)); !s.ok()) {
      return s;
    }
  }
  const DatasetDirs dirs =
      derive_dirs(in_dir, out_dir, dataset.images_name, dataset.samples_name);
  const DatasetIds input =
      ids_of_paths(disk, in_dir, dirs.xml_in_dir, dirs.jpg_in_dir);
  InputGuard guard = guard_input(disk, in_dir);
  if (dataset.format != DatasetFormat::voc) {
    guard.add_tree(disk, dirs.xml_in_dir);
    guard.add_tree(disk, dirs.jpg_in_dir);
  }
  const InputGuard report_guard = guard_input_for_reports(disk, in_dir);
  const bool reporting = !options.report_path.empty();
  const bool paging = !options.html_path.empty();
  const NamedId report_dir =
      reporting ? id_of_path(disk, parent_dir(options.report_path)) : NamedId{};
  Status s =
      refuse_run(disk, input, guard, report_guard, out_dir, dirs, options);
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
  // The copies looked for: --dedupe-images and --split look for exact ones
  // unless told otherwise.
  const std::optional<DuplicateSearch> search =
      (options.dedupe_images || options.split) && !options.find_duplicates
          ? std::optional<DuplicateSearch>(DuplicateSearch())
          : options.find_duplicates;
  // The splits each image is in, for the leaks of its copies across them.
  SplitMembership splits;
  const bool leaks = options.image_sets && search;
  if (s.ok() && leaks) {
    s = read_split_membership(disk, image_sets, in_dir, &splits);
  }
  if (!s.ok()) return s;

  // The report is staged where its directory already exists, so that a
  // failure to make the output's directories is reported too; one meant
  // for a directory that the run makes (the output root) is staged once
  // it exists.
  OutputHandles handles(disk);
  std::unique_ptr<ReportFile> report;
  // Its first record tells what was found at the input.
  const auto start_report = [&] {
    Status staged = stage_report_file(disk, options.report_path, options.sync,
                                      report_guard, out_dir, handles, &report);
    if (!staged.ok()) return staged;
    std::string record;
    append_dataset_record(format_name(dataset.format), dataset.layout, &record);
    return report->append(record);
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
    return stage_report_file(disk, options.html_path, options.sync,
                             report_guard, out_dir, handles, &page);
  };
  bool handed_over = false;
  std::unique_ptr<DuplicatesFollower> duplicates;
  std::string split_line;  // with --split, once the lists are dealt
  const auto closing = [&] {
    return Closing{
        report.get(),     page.get(),       picture.get(),
        options.stats,    handed_over,      counts_changes(options),
        options.fix_size, duplicates.get(), search.value_or(DuplicateSearch()),
        split_line};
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
  // With --replace, the whole output is built in a staging directory of
  // the output root, which stands in for the root until it is handed over.
  std::unique_ptr<Replacement> replacement;
  if (!options.dry_run && options.replace) {
    replacement = std::make_unique<Replacement>(disk, out_dir);
  }
  if (!options.dry_run) {
    s = make_output_root(disk, out_dir, dirs, input, guard, replacement.get(),
                         &handles, &made);
  }
  if (s.ok() && reporting && report == nullptr) s = start_report();
  if (s.ok() && paging && page == nullptr) s = start_page();
  if (!s.ok()) {
    if (report == nullptr && page == nullptr) return s;
    return end_run(closing(), s, 0, RunCounters(), reporter);
  }
  const bool sync = options.sync && !options.dry_run;
  OutputDirs out{handles.xml, handles.jpg, guard, sync};
  // Without --replace, what an earlier run left, for the note at the end.
  const bool noting = !options.dry_run && replacement == nullptr;
  // The samples' directory is told apart from the images' only where it is
  // another one (COCO's instances file at the root goes in neither).
  const bool own_samples = dirs.samples_name != dirs.images_name;
  const uint64_t earlier[2] = {
      noting && own_samples ? count_earlier_files(disk, handles.xml) : 0,
      noting ? count_earlier_files(disk, handles.jpg) : 0};

  std::vector<Follower*> followers = options.followers;
  std::unique_ptr<PictureFollower> picture_follower;
  if (picture != nullptr) {
    picture->set_context(
        {in_dir, out_dir, options.option_words, now_utc(), ANNOSIFT_VERSION});
    picture_follower = std::make_unique<PictureFollower>(
        disk, picture.get(),
        paging ? prefix_to(disk, options.html_path, in_dir) : "",
        paging && !options.dry_run ? prefix_to(disk, options.html_path, out_dir)
                                   : "",
        dirs.jpg_in_dir, options.dry_run, dataset.images_name);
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
    exporter->set_dataset_names(dataset_names(dataset));
    exporter->set_images_dir(dataset.images_name);
    for (const ImageSetDir& dir : image_sets.dirs) {
      if (dir.name == "Main") {
        exporter->set_split_lists(dir.lists, options.image_exts);
      }
    }
    if (s.ok()) s = exporter->start();
    followers.push_back(exporter.get());
  }

  const int search_threads = static_cast<int>(std::clamp(workers, 1u, 8u));
  if (search) {
    duplicates = std::make_unique<DuplicatesFollower>(
        disk, dirs.jpg_in_dir, *search, search_threads, report.get(),
        leaks ? &splits : nullptr);
    if (options.split) duplicates->plan_split(*options.split);
    followers.push_back(duplicates.get());
  }

  const InputFormat format = format_of(disk, dataset, dirs, options);
  const DatasetReader& reader = *format.reader;
  const SampleWriter& writer = *format.writer;
  NameList names(disk, options.sort ? NameOrder::kBytes : NameOrder::kListing);
  if (s.ok()) s = reader.list(&names);
  // With --dedupe-images every image is hashed before the first entry, so
  // that each entry knows in its turn whether it is a copy to drop, and
  // one that may be is never placed ahead of its turn (docs/design.md,
  // "Dropping copies").
  ImagesAhead ahead;
  std::optional<CopyKeeper> keeper;
  if (s.ok() && options.dedupe_images) {
    s = hash_images_ahead(
        disk, reader, dirs.jpg_in_dir, &names, *search, search_threads,
        leaks ? &splits : nullptr,
        options.control != nullptr ? &options.control->cancel : nullptr,
        &ahead);
    if (s.ok()) {
      keeper.emplace(keeper_of(ahead, *search, search_threads));
      duplicates->use_hashes_ahead(&ahead.hashes);
    }
  }
  PipelineResult result;
  std::string note;  // on images of the missing stems, told last
  if (s.ok()) {
    // A dry run writes nothing that the input could see.
    const bool one_thread =
        workers == 0 ||
        (!options.dry_run &&
         trees_may_overlap(disk, in_dir, out_dir, dirs.images_name,
                           dirs.samples_name));
    const PipelineInputs entries{
        disk,    dirs,    reader,    writer,
        out,     &names,  reporter,  report.get(),
        options, outcome, followers, keeper ? &*keeper : nullptr};
    s = run_entries(entries, one_thread ? PoolSize() : fit_pool(disk, workers),
                    names_are_exact(disk, handles.xml.fd()) &&
                        names_are_exact(disk, handles.jpg.fd()),
                    &result);
    if (s.ok()) {
      s = look_at_images(disk, dirs, options, dataset.exts(options), &result,
                         report.get(), &note);
    }
    if (s.ok()) {
      s = report_dropped_records(dataset, report.get(),
                                 &result.counters.dropped_records);
    }
    if (s.ok() && !options.dry_run) {
      s = write_dataset_files(disk, handles.root, handles.xml, out_dir, dataset,
                              sync);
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
    if (s.ok() && duplicates != nullptr) {
      duplicates->count(&result.counters);
      if (picture != nullptr) {
        picture->set_copies(duplicates->copies());
        picture->add_section(label_section(
            duplicates->copies(), "copies", "Labels of the images with copies",
            "The images that hold each label among the copies of each kind, "
            "and the images of each."));
      }
    }
    if (s.ok() && options.split) {
      s = write_new_splits(disk, handles.root, dataset, guard, options,
                           duplicates->split(), sync, report.get());
      const LabelTable& table = duplicates->split().table;
      if (picture != nullptr) {
        picture->set_splits(table);
        picture->add_section(label_section(
            table, "splits", "Labels per split",
            "The images of each new split list that hold each label, and "
            "the images of each."));
      }
      split_line = format_split_line(table);
    }
    if (s.ok() && duplicates != nullptr && picture_follower != nullptr) {
      picture_follower->show_groups(*duplicates);
    }
  }
  if (s.ok() && sync) s = sync_output_dirs(disk, out_dir, handles, made);
  if (s.ok() && replacement != nullptr) {
    s = replacement->hand_over(replaced_names(options, dataset), sync);
  }
  if (counts != nullptr) *counts = result.counters;
  handed_over =
      (exporter != nullptr && !options.dry_run) || replacement != nullptr;
  s = end_run(closing(), with_signal(s, options), result.failed_index,
              result.counters, reporter);
  // Settled from the outside in: the whole output is taken back before
  // the export inside it.
  if (replacement != nullptr && !s.ok()) {
    const Status back = replacement->take_back();
    if (!back.ok()) {
      s = s.with_cause(s.cause() +
                       " (the earlier output could not be put back: " +
                       back.ToString() + ")");
    }
  }
  std::string left;  // of the earlier export, or output
  if (exporter != nullptr) s = settle_export(exporter.get(), s, &left);
  if (replacement != nullptr) {
    const Status settled = replacement->settle(s.ok());
    if (s.ok() && !settled.ok() && left.empty()) {
      left = "annosift: note: the earlier output, set aside, is left: " +
             format_error_line(settled).substr(10);
    }
  }
  if (s.ok() && !counts_changes(options)) {
    const std::string extreme = format_extreme_note(result.counters);
    if (!extreme.empty()) s = reporter->report_note(extreme);
  }
  if (s.ok() && duplicates != nullptr && leaks) {
    const std::string leak_notes = duplicates->leak_notes();
    if (!leak_notes.empty()) s = reporter->report_note(leak_notes);
  }
  if (s.ok() && !note.empty()) s = reporter->report_note(note);
  if (s.ok() && !left.empty()) s = reporter->report_note(left);
  if (s.ok() && noting) {
    const std::string paths[2] = {dirs.xml_out_dir, dirs.jpg_out_dir};
    const uint64_t now[2] = {
        own_samples ? count_earlier_files(disk, handles.xml) : 0,
        count_earlier_files(disk, handles.jpg)};
    const std::string stale =
        earlier_files_note(paths, earlier, now, result.counters.copied);
    if (!stale.empty()) s = reporter->report_note(stale);
  }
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
