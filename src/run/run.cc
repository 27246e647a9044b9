// The run driver. With workers, the run is still, to every observer, the
// run on one thread; this is why.
//
// One thread, the finisher, takes the entries strictly in listing order: it
// counts each, writes its line, and puts in place whatever of its files is
// not in place yet. The workers read, clean and stage the entries ahead of
// it (unnamed files, which no one can see), and each also puts the files of
// its entry in place at once where it can do so without changing what the
// one-thread run would leave. That is where a file may appear before its
// turn; the argument rests on four facts.
//
// 1. A worker only places by linking to a name where nothing stands
//    (StagedFile::place_if_absent()): the link fails rather than replace
//    anything. So nothing an earlier run left, nor anything of an earlier
//    entry, is ever replaced out of turn; every replacement is the
//    finisher's, in listing order, as on one thread.
// 2. A worker places ahead only when no earlier unfinished entry can have
//    an output name of its entry (the stems_in_flight buckets, by
//    names_key()), and only in directories that hold names exactly as given
//    (names_are_exact(): no case folding, under which two names could be
//    one). So an entry placed ahead never stands where an earlier entry is
//    still to put a file, and the earlier entries' files end up as on one
//    thread.
// 3. The image goes in before the annotation, in either path, and the
//    annotation goes ahead only once its image is in; a worker places its
//    entry's files only after staging both in full. So no annotation ever
//    stands without its image, and every file is whole when it appears.
// 4. A file placed ahead counts as placed only once the finisher has
//    reached it in its entry's turn (StagedFile::place() confirms it).
//    When the run fails or is cancelled at entry k (whichever thread met
//    the failure: a worker records it in the entry and the finisher meets
//    it in k's turn), the workers are stopped and joined, and every file
//    placed ahead but not confirmed is taken back (the annotation first),
//    once no thread can place anything any more: all of the entries after
//    k, and of k whatever its turn did not reach. The files of the entries
//    before k, and those k's turn put in place before it failed, stay,
//    exactly as on one thread. A failing link ahead changes nothing (fact
//    1): the finisher makes the same call in k's turn and meets the same
//    failure, with the same message. Where the run goes on alone from
//    entry k instead (staging k ran out of a resource), the files placed
//    ahead for the entries after k are taken back in the same way before
//    they are staged again.
//
// The lines, counts and messages come from the finisher alone, in order, so
// they are those of one thread. What is left open: a file placed ahead that
// cannot be taken back after a failure (removing it fails) stays; and when
// SIGINT or SIGTERM end the run, files of entries after the last line may
// stand, each whole and beside its image.

#include "run/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "annotation/filter.h"
#include "base/layout.h"
#include "base/run_counters.h"
#include "fs/dir_handle.h"
#include "fs/file_ops.h"
#include "fs/name_list.h"
#include "fs/path.h"
#include "image/pairing.h"
#include "image_sets/image_sets.h"
#include "output/output.h"
#include "output/report_file.h"
#include "report/records.h"
#include "xml/xml_tree.h"

namespace annosift {
namespace {

struct DatasetDirs {
  std::string jpg_in_dir;
  std::string xml_in_dir;
  std::string jpg_out_dir;
  std::string xml_out_dir;
};

DatasetDirs derive_dirs(const std::string& in_dir, const std::string& out_dir) {
  return {path_join(in_dir, kImagesDir), path_join(in_dir, kAnnotationsDir),
          path_join(out_dir, kImagesDir), path_join(out_dir, kAnnotationsDir)};
}

// A directory by identity, absent when it does not exist or cannot be
// reached, and the path that named it.
struct NamedId {
  std::optional<FileId> id;
  const std::string* path;
};

// A dataset's root and its two directories.
struct DatasetIds {
  NamedId root, xml, jpg;
};

NamedId id_of_path(Disk& disk, const std::string& path) {
  struct stat st;
  if (disk.Stat(path.c_str(), &st) != 0) return {std::nullopt, &path};
  return {file_id(st), &path};
}

NamedId id_of_handle(const DirHandle& dir) {
  if (dir.fd() < 0) return {std::nullopt, &dir.path()};
  return {dir.id(), &dir.path()};
}

DatasetIds ids_of_paths(Disk& disk, const std::string& root,
                        const std::string& xml, const std::string& jpg) {
  return {id_of_path(disk, root), id_of_path(disk, xml), id_of_path(disk, jpg)};
}

// Fails when `out` is the same directory as one of `ins`, naming the first
// it is.
Status refuse_same_directory(const NamedId& out,
                             std::initializer_list<NamedId> ins) {
  if (!out.id) return Status();
  for (const NamedId& in : ins) {
    if (in.id == out.id) {
      return Status::Refused(*out.path, "is the same directory as " + *in.path);
    }
  }
  return Status();
}

// Fails when the output would be written over the input: the output root
// is the input root, or an output directory is any directory of the input.
Status refuse_output_over_input(const DatasetIds& in, const DatasetIds& out) {
  Status s = refuse_same_directory(out.root, {in.root});
  if (s.ok()) s = refuse_same_directory(out.xml, {in.xml, in.jpg, in.root});
  if (s.ok()) s = refuse_same_directory(out.jpg, {in.jpg, in.xml, in.root});
  return s;
}

// Fails when the report would be written into the input's annotations or
// images: when `report_dir`, the directory that is to hold it, is one of
// them.
Status refuse_report_in_input(const std::string& report_path,
                              const NamedId& report_dir,
                              const DatasetIds& input) {
  if (!report_dir.id) return Status();
  for (const NamedId* in : {&input.xml, &input.jpg}) {
    if (in->id == report_dir.id) {
      return Status::Refused(report_path,
                             "lies in the input directory " + *in->path);
    }
  }
  return Status();
}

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

bool within(const std::string& inner, const std::string& outer) {
  return inner.compare(0, outer.size(), outer) == 0 &&
         (inner.size() == outer.size() || inner[outer.size()] == '/' ||
          outer == "/");
}

}  // namespace

bool trees_may_overlap(Disk& disk, const std::string& in_dir,
                       const std::string& out_dir) {
  const DatasetDirs dirs = derive_dirs(in_dir, out_dir);
  const std::string* const ins[] = {&in_dir, &dirs.jpg_in_dir,
                                    &dirs.xml_in_dir};
  const std::string* const outs[] = {&out_dir, &dirs.jpg_out_dir,
                                     &dirs.xml_out_dir};
  std::string in_resolved[3], out_resolved[3];
  for (int k = 0; k < 3; ++k) {
    // A path that cannot be resolved might lie anywhere.
    if (disk.RealPath(ins[k]->c_str(), &in_resolved[k]) != 0 ||
        disk.RealPath(outs[k]->c_str(), &out_resolved[k]) != 0) {
      return true;
    }
  }
  for (const std::string& in : in_resolved) {
    for (const std::string& out : out_resolved) {
      if (within(in, out) || within(out, in)) return true;
    }
  }
  return false;
}

namespace {

// True when `s` says the process ran out of something (descriptors,
// memory): no fault of the file it names.
bool ran_out_of_resources(const Status& s) {
  if (s.code() != Status::Code::kIoError) return false;
  const int err = s.error_number();
  return err == EMFILE || err == ENFILE || err == ENOMEM || err == ENOBUFS ||
         err == ENOSPC || err == EDQUOT;
}

// What a step that ran out of memory on `path` fails with.
Status out_of_memory(const std::string& path) {
  return Status::IoError(path, "out of memory", ENOMEM);
}

// A part of `stem` that two entries have in common whenever they share an
// output name. Every output name of an entry is its stem followed by an
// extension that starts with a dot: ".xml", or one of the image extensions.
// When no extension has a second dot (`exts_have_one_dot`), the stem is
// the name up to its last dot, so only entries of one stem share names;
// otherwise the name up to its first dot after the first byte is that part
// of the stem.
std::string_view names_key(std::string_view stem, bool exts_have_one_dot) {
  return exts_have_one_dot ? stem : stem.substr(0, stem.find('.', 1));
}

bool have_one_dot(const std::vector<std::string>& exts) {
  for (const std::string& ext : exts) {
    if (ext.find('.', 1) != std::string::npos) return false;
  }
  return true;
}

// One entry's work up to the point where it becomes visible.
struct PreparedEntry {
  explicit PreparedEntry(Disk& disk) : pair(disk) {}

  std::string listed;     // the name as listed
  std::string_view name;  // its stem
  std::string image;      // the file name of its image; "" when missing
  bool image_missing = false;
  bool named = false;    // listed holds the entry's name (status may fail)
  int stem_bucket = -1;  // where the parallel run counts its stem
  Status status;
  bool own_failure = false;  // status is a fault of the entry's annotation
  RunCounters counts;        // what the filter counted for this entry alone
  Removals removals;         // what the filter removed, when there is a report
  std::string record;  // the entry's report record, when there is a report
  PreparedPair pair;
};

// What one thread needs to prepare entries, reused from entry to entry.
struct Workspace {
  Document tree;
  std::string scratch;
};

class EntryRunner {
 public:
  // `report` (nullptr for none) receives the record of every entry that
  // is finished.
  EntryRunner(Disk& disk, const DatasetDirs& dirs, const OutputDirs& out,
              NameList* names, Reporter* reporter, ReportFile* report,
              const RunOptions& options, RunOutcome* outcome)
      : disk_(disk),
        dirs_(dirs),
        out_(out),
        names_(names),
        num_(names->size()),
        reporter_(reporter),
        report_(report),
        options_(options),
        outcome_(outcome) {
    if (options_.control != nullptr) options_.control->total = num_;
  }

  // Tests for the image, cleans the annotation and stages the output files
  // of the entry listed as entry->listed at index `i` (a dry run only
  // judges them), and makes its report record. Touches nothing visible, so
  // entries may be prepared ahead of their turn and on other threads.
  // Memory running out fails the entry, naming its annotation.
  // With `ahead`, the entry's files go in place as soon as they are staged,
  // where their names are free (PreparedPair::place_ahead).
  void prepare(size_t i, Workspace* ws, PreparedEntry* entry,
               bool ahead = false) {
    try {
      entry->pair.place_ahead = ahead;
      prepare_entry(ws, entry);
      if (report_ != nullptr && entry->status.ok()) make_record(i, entry);
    } catch (const std::bad_alloc&) {
      entry->status = out_of_memory(annotation_path(entry->name));
      entry->own_failure = false;
    }
  }

  // Reads the next listed name into entry->listed; memory running out
  // fails the entry, naming the listed directory.
  void take_name(PreparedEntry* entry) {
    entry->own_failure = false;  // a slot may still tell of its last entry
    try {
      entry->status = names_->next(&entry->listed);
    } catch (const std::bad_alloc&) {
      entry->status = out_of_memory(dirs_.xml_in_dir);
    }
    entry->named = entry->status.ok();
  }

  void make_record(size_t i, PreparedEntry* entry) {
    const EntryOutcome outcome =
        entry->image_missing ? EntryOutcome::image_missing
        : entry->pair.kept   ? EntryOutcome::copied
                             : EntryOutcome::all_labels_removed;
    entry->record.clear();
    append_entry_record(i, entry->listed, entry->name, entry->image, outcome,
                        entry->image_missing ? nullptr : &entry->removals,
                        &entry->record);
  }

  void prepare_entry(Workspace* ws, PreparedEntry* entry) {
    entry->name = split_stem(entry->listed);
    entry->image =
        paired_image(disk_, dirs_.jpg_in_dir, entry->name, options_.image_exts);
    entry->counts = RunCounters();
    entry->status = Status();
    entry->image_missing = entry->image.empty();
    if (entry->image_missing) return;
    entry->status = filter_annotation(
        disk_, annotation_path(entry->name), &entry->counts, &ws->tree,
        report_ != nullptr ? &entry->removals : nullptr);
    if (!entry->status.ok()) {
      entry->own_failure = !ran_out_of_resources(entry->status);
      return;
    }
    entry->pair.judge_only = options_.dry_run;
    entry->status = prepare_cleaned_pair(
        disk_, ws->tree, path_join(dirs_.jpg_in_dir, entry->image), out_,
        path_join(dirs_.xml_out_dir, annotation_name(entry->name)),
        path_join(dirs_.jpg_out_dir, entry->image), &ws->scratch, &entry->pair);
    // Content that cannot be written is the annotation's; everything else
    // here is the output's or the image's.
    entry->own_failure = entry->status.code() == Status::Code::kBadContent;
  }

  // Makes entry `i` visible, in listing order: its files, its counts, its
  // line, its report record. Memory running out fails the entry, naming its
  // annotation.
  Status finish(size_t i, PreparedEntry* entry) {
    Status s;
    try {
      s = make_visible(i, entry);
      if (s.ok() && report_ != nullptr && entry->status.ok()) {
        s = report_->append(entry->record);
      }
    } catch (const std::bad_alloc&) {
      return out_of_memory(annotation_path(entry->name));
    }
    if (s.ok() && options_.control != nullptr) options_.control->done = i + 1;
    return s;
  }

  // Whether the watcher asked the run to stop.
  bool cancelled() const {
    return options_.control != nullptr && options_.control->cancel.load();
  }

  const RunCounters& counters() const { return counters_; }
  // From 1, the entry at which the run failed or was cancelled; 0 when none
  // was.
  size_t failed_index() const { return failed_index_; }
  // With options.image_sets, the stems of the entries copied so far.
  StemSet& copied_stems() { return copied_stems_; }

  Status run_sequentially() {
    std::vector<std::unique_ptr<PreparedEntry>> slot;
    slot.push_back(std::make_unique<PreparedEntry>(disk_));
    return run_alone_from(0, 0, slot);
  }

  // Prepares and finishes entries `first` to the last one on this thread,
  // one at a time. Entries `first` to `taken` - 1 have been named already,
  // into `slots` (entry i in slot i % slots.size()), and are prepared
  // again; the later ones are named here, each in its slot.
  Status run_alone_from(size_t first, size_t taken,
                        std::vector<std::unique_ptr<PreparedEntry>>& slots) {
    Workspace ws;
    for (size_t i = first; i < num_; ++i) {
      PreparedEntry* entry = slots[i % slots.size()].get();
      Status s = cancelled() ? Status::Cancelled() : Status();
      if (s.ok() && i >= taken) {
        take_name(entry);
        s = entry->status;
      }
      if (s.ok()) {
        if (entry->named) prepare(i, &ws, entry);
        s = finish(i, entry);
      }
      if (!s.ok()) {
        failed_index_ = i + 1;
        return s;
      }
    }
    return Status();
  }

  // Workers prepare the entries ahead of the one being finished, at most
  // `window` (at least `workers`) of them, and put in place the files
  // whose names are still free; this thread finishes the entries one by one
  // in listing order. After a failure at entry k the files put in place for
  // entries beyond k are taken back. Without `names_exact` (the output
  // directories are not known to hold names exactly as given), nothing is
  // put in place ahead. Why this is a run on one thread to every observer:
  // see the comment at the top of this file.
  //
  // When staging an entry ran out of a resource (space, inodes,
  // descriptors, memory), the entries staged beyond it may hold what it
  // lacked: the workers stop, the later entries' staged files are dropped
  // (and taken back where they were put in place), and this thread goes on
  // alone from that entry, staging it again. So a full disk stops the run
  // where a run on one thread stops, with its message.
  Status run_in_parallel(unsigned workers, size_t window, bool names_exact) {
    std::vector<std::unique_ptr<PreparedEntry>> slots;
    for (size_t k = 0; k < window; ++k) {
      slots.push_back(std::make_unique<PreparedEntry>(disk_));
    }
    std::vector<bool> ready(window, false);
    // Unfinished entries per bucket of names_key(): an entry may place its
    // files ahead only if no earlier unfinished entry shares its bucket, and
    // so none of its output names. Buckets shared by different keys only
    // cost speed (an entry that must wait is placed by this thread), so
    // there are many more buckets than entries in flight.
    std::vector<uint32_t> stems_in_flight(size_t{1} << 16, 0);
    const bool one_dot = have_one_dot(options_.image_exts);
    std::mutex mu;
    std::condition_variable slot_freed;   // a worker may go on
    std::condition_variable entry_ready;  // the entry being waited for is ready
    size_t next = 0;                      // next entry to hand to a worker
    size_t finished = 0;                  // entries finished so far
    bool stop = false;

    auto work = [&] {
      Workspace ws;
      std::unique_lock<std::mutex> lock(mu);
      for (;;) {
        slot_freed.wait(lock, [&] {
          return stop || next >= num_ || next < finished + window;
        });
        if (stop || next >= num_) return;
        const size_t i = next++;
        PreparedEntry* entry = slots[i % window].get();
        // Names are read in listing order, so under the lock.
        take_name(entry);
        const bool named = entry->status.ok();
        bool ahead = false;
        entry->stem_bucket = -1;
        if (named) {
          const std::string_view key =
              names_key(split_stem(entry->listed), one_dot);
          entry->stem_bucket = static_cast<int>(
              std::hash<std::string_view>()(key) % stems_in_flight.size());
          ahead = stems_in_flight[entry->stem_bucket]++ == 0 && names_exact;
        }
        lock.unlock();
        if (named) prepare(i, &ws, entry, ahead);
        lock.lock();
        ready[i % window] = true;
        if (i == finished) entry_ready.notify_one();
      }
    };
    // Threads that cannot be made (a limit on processes or memory) mean
    // fewer workers; with none at all, this thread does everything.
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned t = 0; t < workers; ++t) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      }
    }
    if (threads.empty()) return run_sequentially();

    Status s;
    size_t i = 0;
    for (; i < num_; ++i) {
      PreparedEntry* entry = slots[i % window].get();
      size_t taken = 0;
      {
        std::unique_lock<std::mutex> lock(mu);
        entry_ready.wait(lock, [&] { return ready[i % window]; });
        if (entry->named && ran_out_of_resources(entry->status)) {
          stop = true;
          taken = next;
          slot_freed.notify_all();
        }
      }
      if (taken > 0) {
        for (std::thread& t : threads) t.join();
        for (size_t k = i + 1; k < taken; ++k) {
          withdraw_cleaned_pair(&slots[k % window]->pair);
          slots[k % window]->pair.discard();
        }
        return run_alone_from(i, taken, slots);
      }
      s = cancelled() ? Status::Cancelled() : finish(i, entry);
      if (!s.ok()) {
        failed_index_ = i + 1;
        break;
      }
      std::lock_guard<std::mutex> lock(mu);
      if (entry->stem_bucket >= 0) --stems_in_flight[entry->stem_bucket];
      ready[i % window] = false;
      finished = i + 1;
      slot_freed.notify_one();
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      stop = true;
      slot_freed.notify_all();
    }
    for (std::thread& t : threads) t.join();
    if (!s.ok()) {
      // Entries i .. next-1 were handed out and are all prepared now (the
      // failed entry's slot was not handed out again). What finish() put in
      // place for entry i is confirmed and stays; what it did not reach,
      // as when the run was cancelled before entry i, goes.
      for (size_t k = i; k < next; ++k) {
        withdraw_cleaned_pair(&slots[k % window]->pair);
      }
    }
    return s;
  }

 private:
  std::string annotation_path(std::string_view stem) const {
    return path_join(dirs_.xml_in_dir, annotation_name(stem));
  }

  Status make_visible(size_t i, PreparedEntry* entry) {
    const size_t num = num_;
    if (!entry->status.ok()) {
      if (!options_.keep_going || !entry->own_failure) return entry->status;
      ++counters_.unusable;
      ++counters_.entries;
      if (outcome_ != nullptr) {
        outcome_->unusable.push_back(
            {i, std::string(entry->name), entry->status});
      }
      Status s = reporter_->report_unusable(i, num, entry->name, entry->status);
      if (s.ok() && report_ != nullptr) {
        std::string record;
        append_unusable_entry_record(i, entry->listed, entry->name,
                                     entry->image, entry->status, &record);
        s = report_->append(record);
      }
      return s;
    }
    if (entry->image_missing) {
      ++counters_.image_missing;
      ++counters_.entries;
      return reporter_->report_entry(i, num, entry->name,
                                     EntryOutcome::image_missing);
    }
    // The entry counts once its output is in place (or dropped), even when
    // its line then fails.
    Status s = place_cleaned_pair(&entry->pair);
    if (!s.ok()) return s;
    RunCounters counts = entry->counts;
    ++(entry->pair.kept ? counts.copied : counts.all_labels_removed);
    ++counts.entries;
    counters_ += counts;
    if (entry->pair.kept && options_.image_sets) {
      copied_stems_.add(entry->name);
    }
    return reporter_->report_entry(i, num, entry->name,
                                   entry->pair.kept
                                       ? EntryOutcome::copied
                                       : EntryOutcome::all_labels_removed);
  }

  Disk& disk_;
  const DatasetDirs& dirs_;
  const OutputDirs& out_;
  NameList* names_;
  const size_t num_;
  Reporter* reporter_;
  ReportFile* report_;
  const RunOptions& options_;
  RunOutcome* outcome_;
  RunCounters counters_;
  StemSet copied_stems_;
  size_t failed_index_ = 0;
};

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

}  // namespace

unsigned default_workers() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int cpus = CPU_COUNT(&set);
  return static_cast<unsigned>(cpus < 1 ? 1 : (cpus > 8 ? 8 : cpus));
}

namespace {

// Descriptors held at once: each entry staged ahead holds its two output
// files; each worker preparing one also holds an input file or two; the
// thread finishing entries briefly holds a duplicate (a close check), and
// a few are kept spare.
constexpr uint64_t kPerStagedEntry = 2;
constexpr uint64_t kPerWorker = 2;
constexpr uint64_t kSpare = 3;

// How many descriptors this process has open now.
uint64_t open_descriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 16;  // cannot tell: a guess on the safe side
  uint64_t n = 0;
  while (::readdir(dir) != nullptr) ++n;
  ::closedir(dir);
  return n > 3 ? n - 3 : 0;  // ".", ".." and the listing's own descriptor
}

// Runs the pool with as many workers and as large a window of staged
// entries as the limit on open descriptors (RLIMIT_NOFILE) allows: four
// entries per worker where it can; with no room for even one worker and a
// staged entry beside the one being finished, on this thread alone.
// `names_exact`: see EntryRunner::run_in_parallel().
Status run_pool(EntryRunner& runner, unsigned workers, bool names_exact) {
  struct rlimit limit;
  uint64_t room = UINT64_MAX;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY) {
    const uint64_t used = open_descriptors() + kSpare;
    room = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
  }
  const uint64_t per_worker = kPerWorker + 2 * kPerStagedEntry;  // two staged
  const uint64_t fitting = room / per_worker;
  if (fitting == 0) return runner.run_sequentially();
  if (fitting < workers) workers = static_cast<unsigned>(fitting);
  const uint64_t window_room = (room - kPerWorker * workers) / kPerStagedEntry;
  const size_t window = static_cast<size_t>(
      std::min<uint64_t>(4 * uint64_t{workers}, window_room));
  return runner.run_in_parallel(workers, window, names_exact);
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

  NameList names(disk);
  s = names.take(dirs.xml_in_dir);
  RunCounters totals;
  size_t failed_index = 0;
  if (s.ok()) {
    EntryRunner runner(disk, dirs, out, &names, reporter, report.get(), options,
                       outcome);
    // A dry run writes nothing that the input could see.
    const bool one_thread =
        workers == 0 ||
        (!options.dry_run && trees_may_overlap(disk, in_dir, out_dir));
    s = one_thread ? runner.run_sequentially()
                   : run_pool(runner, workers,
                              names_are_exact(handles.xml.fd()) &&
                                  names_are_exact(handles.jpg.fd()));
    totals = runner.counters();
    failed_index = runner.failed_index();
    if (s.ok() && options.image_sets) {
      s = carry_lists(disk, image_sets, in_dir, out_dir, options, sync,
                      &runner.copied_stems(), report.get(), outcome);
    }
  }
  if (s.ok() && sync) s = sync_output_dirs(disk, out_dir, handles);
  if (counts != nullptr) *counts = totals;
  if (report != nullptr) {
    return end_report(report.get(), s, failed_index, totals, reporter);
  }
  if (s.ok()) s = reporter->report_summary(totals);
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
