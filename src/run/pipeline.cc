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

#include "run/pipeline.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "annotation/filter.h"
#include "base/layout.h"
#include "fs/path.h"
#include "image/pairing.h"
#include "report/records.h"
#include "xml/xml_tree.h"

namespace annosift {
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
        report_ != nullptr ? &entry->removals : nullptr, options_.rules);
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

}  // namespace

Status run_entries(const PipelineInputs& in, PoolSize pool, bool names_exact,
                   PipelineResult* result) {
  EntryRunner runner(in.disk, in.dirs, in.out, in.names, in.reporter, in.report,
                     in.options, in.outcome);
  const Status s =
      pool.workers == 0
          ? runner.run_sequentially()
          : runner.run_in_parallel(pool.workers, pool.window, names_exact);
  result->counters = runner.counters();
  result->failed_index = runner.failed_index();
  result->copied_stems = std::move(runner.copied_stems());
  return s;
}

}  // namespace annosift
