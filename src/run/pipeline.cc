// The entries of a run: each prepared (its image checked, its sample read
// and cleaned, its files staged, its record made), then finished in
// listing order (counted, its line written, its files put in place), as
// the ordered pool (pool/ordered_pool.h) drives them. Why workers give
// the result of one thread: docs/design.md.

#include "run/pipeline.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "annotation/declared_size.h"
#include "annotation/filter.h"
#include "duplicates/picture_hash.h"
#include "fs/path.h"
#include "image/decode.h"
#include "image/image_copy.h"
#include "image/probe.h"
#include "pool/ordered_pool.h"
#include "report/records.h"

namespace annosift {
namespace {

// True when `s` says the process ran out of something (descriptors,
// memory, space): no fault of the file it names.
bool ran_out_of_resources(const Status& s) {
  if (s.code() != Status::Code::kIoError) return false;
  const int err = s.error_number();
  return err == EMFILE || err == ENFILE || err == ENOMEM || err == ENOBUFS ||
         err == ENOSPC || err == EDQUOT;
}

// Whose fault an entry's failure is, set where the failure is met. Only
// the entry's own files' faults can be skipped (--keep-going); the others
// end the run.
enum class Fault {
  kNone,
  kListing,     // the listing of the annotations could not be read on
  kAnnotation,  // the entry's annotation cannot be used
  kOutput,      // writing or placing its output, or reading its image
  kImage,       // the entry's image fails its check (--check-images)
  kResource,    // the process ran out of descriptors, memory or space
};

// The fault of a failure met while reading and cleaning the annotation.
Fault annotation_fault(const Status& s) {
  return ran_out_of_resources(s) ? Fault::kResource : Fault::kAnnotation;
}

// The fault of a failure met while checking the image: the image's own
// when it is at fault (its content), otherwise as in staging.
Fault image_fault(const Status& s) {
  if (s.code() == Status::Code::kBadContent) return Fault::kImage;
  return ran_out_of_resources(s) ? Fault::kResource : Fault::kOutput;
}

// The fault of a failure met while staging the output files.
Fault staging_fault(const Status& s) {
  return ran_out_of_resources(s) ? Fault::kResource : Fault::kOutput;
}

// One entry's work up to the point where it becomes visible.
struct PreparedEntry : PoolSlot {
  PreparedEntry(Disk& disk, const std::vector<Follower*>& followers)
      : pair(disk) {
    for (const Follower* follower : followers) {
      notes.push_back(follower->new_notes());
    }
  }

  // Forgets what the last preparation found, so that a slot tells only of
  // the entry it holds now; the name and the staged files stay (the files
  // go when the pair is staged again).
  void clear_findings() {
    image.clear();
    image_missing = false;
    empty = false;
    background = false;
    status = Status();
    fault = Fault::kNone;
    counts = RunCounters();
    record.clear();
    noted = false;
    image_checked = false;
    findings = ImageFindings();
    dropped = false;
  }

  std::string listed;     // the name as listed
  std::string_view name;  // its stem
  bool named = false;     // listed holds the entry's name
  std::string image;      // the file name of its image; "" when missing
  bool image_missing = false;
  bool empty = false;  // its cleaned sample holds nothing kept
  // An image with no objects to judge, copied as it is: listed as one
  // (DatasetReader::background_image()), or its sample says so.
  bool background = false;
  Status status;
  Fault fault = Fault::kNone;  // whose failure status is
  RunCounters counts;          // what the filter counted for this entry alone
  Removals removals;   // what the filter removed, when there is a report
  std::string record;  // the entry's report record, when there is a report
  PreparedPair pair;
  bool image_checked = false;  // under --check-images, once it passed
  ImageFindings findings;      // what the check found, when image_checked
  // Per follower, what it noted of the entry, when `noted`.
  std::vector<std::unique_ptr<Follower::Notes>> notes;
  bool noted = false;
  bool dropped = false;  // as a copy of a kept image (--dedupe-images)
};

// What one thread needs to prepare entries, reused from entry to entry.
struct Workspace : PoolScratch {
  explicit Workspace(const DatasetReader& reader)
      : source(reader.new_source()) {}
  std::unique_ptr<SampleSource> source;
  Sample sample;   // as read, then cleaned
  EditList edits;  // what the check and the rules did to it
  std::string scratch;
  std::string image;  // the image read whole, at --check-images=decode
  // Its picture as its decode handed it out, for the near duplicates.
  std::optional<GreyThumbnail> thumbnail;
  ThumbnailRows rows{&thumbnail};
  bool pictured = false;  // the decode gave the picture's hash:
  uint64_t perceptual = 0;
};

// The image of an entry, opened to be checked; closed when it goes.
struct OpenedImage {
  explicit OpenedImage(Disk& disk) : disk(disk) {}
  ~OpenedImage() {
    if (fd >= 0) disk.Close(fd);
  }
  Disk& disk;
  int fd = -1;
  struct stat st {};
};

// The entries of a run, as the ordered pool drives them.
class EntryRunner : public OrderedWork {
 public:
  explicit EntryRunner(const PipelineInputs& in)
      : in_(in), num_(in.names->size()) {
    if (in_.options.control != nullptr) in_.options.control->total = num_;
    counters_.images_checked_on = in_.options.check_images != ImageCheck::kNone;
    counters_.keep_empty_on = in_.options.keep_empty;
    const std::optional<DuplicateSearch>& search = in_.options.find_duplicates;
    hashes_pictures_ = in_.options.check_images == ImageCheck::kDecode &&
                       search.has_value() &&
                       search->kind == DuplicateSearch::Kind::kNear;
    counters_.dedupe_on = in_.keeper != nullptr;
  }

  const RunCounters& counters() const { return counters_; }
  StemSet& copied_stems() { return copied_stems_; }
  std::vector<std::string>& missing_stems() { return missing_stems_; }
  StemSet& paired_images() { return paired_images_; }

  std::unique_ptr<PoolSlot> new_slot() override {
    return std::make_unique<PreparedEntry>(in_.disk, in_.followers);
  }
  std::unique_ptr<PoolScratch> new_scratch() override {
    return std::make_unique<Workspace>(in_.reader);
  }
  Status take(size_t, PoolSlot* slot) override {
    auto* entry = static_cast<PreparedEntry*>(slot);
    take_name(entry);
    return entry->status;
  }
  void prepare(size_t i, PoolSlot* slot, PoolScratch* scratch,
               bool ahead) override {
    prepare_one(i, static_cast<Workspace*>(scratch),
                static_cast<PreparedEntry*>(slot), ahead);
  }
  // Staging the entry ran out of space, inodes, descriptors or memory,
  // which the entries staged beyond it may hold.
  bool ran_out(const PoolSlot& slot) const override {
    return static_cast<const PreparedEntry&>(slot).fault == Fault::kResource;
  }
  Status finish(size_t i, PoolSlot* slot) override {
    return finish_one(i, static_cast<PreparedEntry*>(slot));
  }
  void withdraw(PoolSlot* slot, bool discard) override {
    PreparedPair& pair = static_cast<PreparedEntry*>(slot)->pair;
    withdraw_cleaned_pair(&pair);
    if (discard) pair.discard();
  }
  bool cancelled() const override {
    return in_.options.control != nullptr && in_.options.control->cancel.load();
  }

 private:
  std::string annotation_path(std::string_view stem) const {
    return in_.reader.sample_path(stem);
  }

  // Reads the next listed name into entry->listed; memory running out
  // fails the entry, naming the listed directory.
  void take_name(PreparedEntry* entry) {
    entry->clear_findings();
    try {
      entry->status = in_.names->next(&entry->listed);
    } catch (const std::bad_alloc&) {
      entry->status = out_of_memory(in_.dirs.xml_in_dir);
    }
    entry->named = entry->status.ok();
    if (!entry->named) entry->fault = Fault::kListing;
  }

  // Tests for the image, cleans the annotation and stages the output files
  // of the entry listed as entry->listed at index `i` (a dry run only
  // judges them), and makes its report record. Touches nothing visible
  // but what `ahead` places, so entries may be prepared ahead of their turn
  // and on other threads. Memory running out fails the entry, naming its
  // annotation. With `ahead`, the entry's files go in place as soon as they
  // are staged, where their names are free (PreparedPair::place_ahead).
  void prepare_one(size_t i, Workspace* ws, PreparedEntry* entry, bool ahead) {
    entry->clear_findings();
    try {
      // An image that may yet be dropped as a copy waits for its turn.
      entry->pair.place_ahead =
          ahead && (in_.keeper == nullptr || in_.keeper->always_kept(i));
      prepare_entry(i, ws, entry);
      if (in_.report != nullptr && entry->status.ok()) make_record(i, entry);
    } catch (const std::bad_alloc&) {
      entry->status = out_of_memory(annotation_path(entry->name));
      entry->fault = Fault::kResource;
    }
  }

  void prepare_entry(size_t i, Workspace* ws, PreparedEntry* entry) {
    const DatasetDirs& dirs = in_.dirs;
    entry->name = in_.reader.stem_of(entry->listed);
    const std::optional<std::string_view> background =
        in_.reader.background_image(entry->listed);
    entry->background = background.has_value();
    entry->pair.image_only = entry->background;
    entry->image = background ? std::string(*background)
                              : in_.reader.pair_image(entry->name);
    entry->image_missing = entry->image.empty();
    if (entry->image_missing) return;
    const std::string jpg_in = path_join(dirs.jpg_in_dir, entry->image);
    // Checked first, so that the rules judge the boxes by the image's own
    // size; the copy is then made from what the check opened or read.
    OpenedImage image(in_.disk);
    entry->pair.jpg_in_fd = -1;
    entry->pair.jpg_in_bytes = nullptr;
    ImageInfo info;
    if (in_.options.check_images != ImageCheck::kNone) {
      entry->status = check_image(jpg_in, ws, &image, &info);
      if (!entry->status.ok()) {
        entry->fault = image_fault(entry->status);
        return;
      }
      entry->pair.jpg_in_fd = image.fd;
      entry->pair.jpg_in_stat = image.st;
      if (in_.options.check_images == ImageCheck::kDecode) {
        entry->pair.jpg_in_bytes = &ws->image;
      }
    }
    if (entry->background) {
      if (image.fd >= 0) entry->counts.images_checked = 1;
      entry->pair.judge_only = in_.options.dry_run;
      entry->status = prepare_cleaned_pair(
          in_.disk, &ws->scratch, jpg_in, in_.out, "",
          path_join(dirs.jpg_out_dir, entry->image), &entry->pair);
      entry->pair.jpg_in_fd = -1;
      entry->pair.jpg_in_bytes = nullptr;
      if (!entry->status.ok()) entry->fault = staging_fault(entry->status);
      return;
    }
    entry->status = clean_sample(image.fd >= 0 ? &info : nullptr, ws, entry);
    if (!entry->status.ok()) {
      entry->fault = annotation_fault(entry->status);
      return;
    }
    const Sample& cleaned = ws->sample;
    entry->background = cleaned.background;
    entry->counts.polygon_lines = cleaned.unjudged;
    entry->status = note_entry(i, *ws, entry);
    if (!entry->status.ok()) {
      entry->fault = annotation_fault(entry->status);
      return;
    }
    const std::string xml_out =
        path_join(dirs.xml_out_dir, in_.writer.file_name(entry->name));
    entry->empty = cleaned.objects.empty() && cleaned.unjudged == 0;
    const bool kept =
        !entry->empty || in_.options.keep_empty || cleaned.background;
    if (kept) {
      // A name that cannot be written is the annotation's fault.
      entry->status = in_.writer.write(cleaned, ws->edits, ws->source.get(),
                                       xml_out, &ws->scratch);
      if (!entry->status.ok()) {
        entry->fault = annotation_fault(entry->status);
        return;
      }
    }
    entry->pair.judge_only = in_.options.dry_run;
    entry->pair.with_annotation = in_.writer.writes_files();
    entry->status = prepare_cleaned_pair(
        in_.disk, kept ? &ws->scratch : nullptr, jpg_in, in_.out, xml_out,
        path_join(dirs.jpg_out_dir, entry->image), &entry->pair);
    // The descriptor and the buffer were this call's alone.
    entry->pair.jpg_in_fd = -1;
    entry->pair.jpg_in_bytes = nullptr;
    if (!entry->status.ok()) entry->fault = staging_fault(entry->status);
  }

  // Opens the image `path` into *image and checks it as
  // options.check_images says, filling *info. At the decode level an image
  // that passes the header check is then read whole into ws->image, once,
  // and decoded there: the copy is written from that buffer, the exact
  // hash taken of it, and the perceptual hash of the rows its decode hands
  // out (ws->pictured). (The header check first keeps a large file that is
  // no image, or a cut one, from being read whole.)
  Status check_image(const std::string& path, Workspace* ws, OpenedImage* image,
                     ImageInfo* info) {
    Status s = open_image(in_.disk, path, &image->fd, &image->st);
    if (!s.ok()) return s;
    FileImageBytes bytes(in_.disk, image->fd, image->st, path);
    s = probe_image(bytes, path, info);
    if (!s.ok() || in_.options.check_images != ImageCheck::kDecode) return s;
    if (in_.disk.Lseek(image->fd, 0, SEEK_SET) != 0) {
      return Status::IoError(path, errno);
    }
    s = read_image(in_.disk, image->fd, image->st, path, &ws->image);
    if (!s.ok()) return s;
    ws->thumbnail.reset();
    s = decode_image(ws->image, path, info,
                     hashes_pictures_ ? &ws->rows : nullptr);
    ws->pictured = s.ok() && hashes_pictures_ &&
                   perceptual_hash_of_rows(ws->thumbnail, &ws->perceptual);
    return s;
  }

  // Reads the entry's sample into ws->sample and cleans it there, adding
  // what it did to ws->edits. Where its image passed its check (`info`),
  // the declared size is held against the image's (and set with
  // --fix-size), and the rules take the image's size; otherwise the one
  // the sample declares.
  Status clean_sample(const ImageInfo* info, Workspace* ws,
                      PreparedEntry* entry) {
    Sample& sample = ws->sample;
    ws->edits.clear();
    Status s = in_.reader.read(entry->name, ws->source.get(), &sample);
    if (!s.ok()) return s;
    sample.image = entry->image;
    sample.findings.reset();
    sample.frame = sample.declared.size;
    if (info != nullptr) check_size(*info, ws, entry);
    const RuleOptions& rules = in_.options.rules;
    Removals* removals = in_.report != nullptr || !in_.followers.empty()
                             ? &entry->removals
                             : nullptr;
    // The size binds the boxes under --clip, and where the format's do.
    const bool bound = rules.clip || sample.edges_bind;
    s = judge_sample(sample, bound ? sample.frame : ImageSize(), rules,
                     &entry->counts, removals, &ws->edits);
    if (!s.ok()) return s;
    if (info != nullptr) {
      entry->counts.images_checked = 1;
      entry->image_checked = true;
      sample.findings = entry->findings;
    }
    apply_edits(ws->edits, &sample);
    return Status();
  }

  // What the check of an image (`info`) finds of the entry's sample: its
  // format against its name, its size against the declared one.
  void check_size(const ImageInfo& info, Workspace* ws, PreparedEntry* entry) {
    Sample& sample = ws->sample;
    const PixelSize shown = oriented_size(info);
    const DeclaredSize declared = check_declared_size(
        sample.declared,
        {info.width, info.height, shown.width, shown.height, info.channels},
        in_.options.fix_size, &ws->edits);
    RunCounters& counts = entry->counts;
    // The image's name is the stem and one of options.image_exts.
    const std::string_view ext =
        std::string_view(entry->image).substr(entry->name.size());
    if (!has_format_extension(info.format, ext)) counts.format_mismatches = 1;
    if (!declared.matches) counts.size_mismatches = 1;
    ImageFindings& found = entry->findings;
    found.format = format_name(info.format);
    found.width = info.width;
    found.height = info.height;
    // A JPEG or TIFF that stores no orientation is shown as stored.
    const bool has_orientation =
        info.format == ImageFormat::kJpeg || info.format == ImageFormat::kTiff;
    found.orientation = info.orientation > 0 ? info.orientation
                        : has_orientation    ? 1
                                             : 0;
    found.size_mismatch = !declared.matches;
    found.declared_width = declared.width;
    found.declared_height = declared.height;
    found.size_fixed = declared.fixed;
    sample.frame = declared.image;
  }

  // What a follower sees of entry `i`.
  static EntryView view_of(size_t i, const PreparedEntry& entry,
                           EntryOutcome outcome, bool read) {
    return {i,
            entry.listed,
            entry.name,
            entry.image,
            outcome,
            entry.status.ok() ? nullptr : &entry.status,
            read ? &entry.removals : nullptr};
  }

  Status note_entry(size_t i, const Workspace& ws, PreparedEntry* entry) {
    if (in_.followers.empty()) return Status();
    const Sample& cleaned = ws.sample;
    const EntryOutcome outcome =
        cleaned.background
            ? EntryOutcome::background
            : cleaned_outcome(!cleaned.objects.empty() || cleaned.unjudged > 0);
    EntryView view = view_of(i, *entry, outcome, true);
    if (entry->image_checked &&
        in_.options.check_images == ImageCheck::kDecode) {
      view.image_bytes = &ws.image;
      if (ws.pictured) view.perceptual_hash = &ws.perceptual;
    }
    for (size_t k = 0; k < in_.followers.size(); ++k) {
      Status s = in_.followers[k]->note(view, cleaned, entry->notes[k].get());
      if (!s.ok()) return s;
    }
    entry->noted = true;
    return Status();
  }

  // Tells the followers of entry `i`, whose outcome took effect.
  Status follow_entry(size_t i, const PreparedEntry& entry,
                      EntryOutcome outcome) {
    const EntryView view = view_of(i, entry, outcome, entry.noted);
    for (size_t k = 0; k < in_.followers.size(); ++k) {
      Status s = in_.followers[k]->follow(
          view, entry.noted ? entry.notes[k].get() : nullptr);
      if (!s.ok()) return s;
    }
    return Status();
  }

  // A background image listed as one is named by its file name; it was
  // not read.
  void make_record(size_t i, PreparedEntry* entry) {
    const bool unread = entry->image_missing || entry->pair.image_only;
    append_entry_record(
        i, entry->pair.image_only ? entry->image : entry->listed, entry->name,
        entry->image, outcome_of(*entry), unread ? nullptr : &entry->removals,
        &entry->record, entry->image_checked ? &entry->findings : nullptr);
  }

  // Makes entry `i` visible, in listing order: its files, its counts, its
  // line, its report record. Memory running out fails the entry, naming its
  // annotation.
  Status finish_one(size_t i, PreparedEntry* entry) {
    Status s;
    try {
      s = make_visible(i, entry);
      if (s.ok() && in_.report != nullptr && entry->status.ok()) {
        s = in_.report->append(entry->record);
      }
      if (s.ok()) s = follow_entry(i, *entry, outcome_of(*entry));
      if (s.ok()) in_.writer.finished(entry->name, outcome_of(*entry));
    } catch (const std::bad_alloc&) {
      return out_of_memory(annotation_path(entry->name));
    }
    if (s.ok() && in_.options.control != nullptr) {
      in_.options.control->done = i + 1;
    }
    return s;
  }

  // The outcome of an entry that took effect.
  EntryOutcome outcome_of(const PreparedEntry& entry) const {
    if (!entry.status.ok()) {
      return entry.fault == Fault::kImage ? EntryOutcome::image_unusable
                                          : EntryOutcome::annotation_unusable;
    }
    if (entry.image_missing) return in_.reader.without_image();
    if (entry.dropped) return EntryOutcome::duplicate_image;
    if (entry.background) return EntryOutcome::background;
    return cleaned_outcome(!entry.empty);
  }

  // The outcome of an entry whose sample was cleaned, keeping objects (or
  // lines not judged) or none.
  EntryOutcome cleaned_outcome(bool keeps_objects) const {
    if (keeps_objects) return EntryOutcome::copied;
    return in_.options.keep_empty ? EntryOutcome::kept_empty
                                  : EntryOutcome::all_labels_removed;
  }

  Status make_visible(size_t i, PreparedEntry* entry) {
    if (!entry->status.ok()) {
      if (!in_.options.keep_going || (entry->fault != Fault::kAnnotation &&
                                      entry->fault != Fault::kImage)) {
        return entry->status;
      }
      return skip_unusable(i, entry);
    }
    if (entry->image_missing) {
      if (collects_names()) missing_stems_.emplace_back(entry->name);
      const EntryOutcome outcome = in_.reader.without_image();
      ++(outcome == EntryOutcome::orphan_label ? counters_.orphan_labels
                                               : counters_.image_missing);
      ++counters_.entries;
      return in_.reporter->report_entry(i, num_, entry->name, outcome);
    }
    const bool keeping = in_.keeper != nullptr && entry->pair.kept;
    if (keeping && in_.keeper->drops(i)) return drop_copy(i, entry);
    // The entry counts once its output is in place (or dropped), even when
    // its line then fails.
    Status s = place_cleaned_pair(&entry->pair);
    if (!s.ok()) return s;
    if (keeping) in_.keeper->kept(i);
    if (counters_.images_checked_on) paired_images_.add(entry->image);
    const EntryOutcome outcome = outcome_of(*entry);
    RunCounters counts = entry->counts;
    ++(outcome == EntryOutcome::copied       ? counts.copied
       : outcome == EntryOutcome::kept_empty ? counts.kept_empty
       : outcome == EntryOutcome::background ? counts.backgrounds
                                             : counts.all_labels_removed);
    ++counts.entries;
    counters_ += counts;
    if (entry->pair.kept && in_.options.image_sets) {
      copied_stems_.add(entry->name);
    }
    return in_.reporter->report_entry(i, num_, entry->name, outcome);
  }

  // Skips an entry whose annotation, or image, cannot be used
  // (--keep-going): its error line, its own line and its record; nothing of
  // it is counted but the skip (and, under --check-images, that its image
  // was checked: before its annotation was read).
  Status skip_unusable(size_t i, PreparedEntry* entry) {
    const bool image = entry->fault == Fault::kImage;
    const EntryOutcome outcome = image ? EntryOutcome::image_unusable
                                       : EntryOutcome::annotation_unusable;
    ++(image ? counters_.images_unusable : counters_.unusable);
    if (counters_.images_checked_on) {
      ++counters_.images_checked;
      paired_images_.add(entry->image);
    }
    ++counters_.entries;
    if (in_.outcome != nullptr) {
      in_.outcome->unusable.push_back(
          {i, std::string(entry->name), entry->status});
    }
    Status s = in_.reporter->report_unusable(i, num_, entry->name,
                                             entry->status, outcome);
    if (s.ok() && in_.report != nullptr) {
      std::string record;
      append_unusable_entry_record(i, entry->listed, entry->name, entry->image,
                                   entry->status, &record, outcome);
      s = in_.report->append(record);
    }
    return s;
  }

  // Drops an entry whose image is a copy of a kept one (--dedupe-images):
  // its staged files go unplaced; its line and its record; nothing of it
  // is counted but the drop (and, under --check-images, that its image was
  // checked).
  Status drop_copy(size_t i, PreparedEntry* entry) {
    entry->pair.discard();
    entry->dropped = true;
    ++counters_.duplicates_dropped;
    if (counters_.images_checked_on) {
      counters_.images_checked += entry->counts.images_checked;
      paired_images_.add(entry->image);
    }
    ++counters_.entries;
    if (in_.report != nullptr) {
      entry->record.clear();
      make_record(i, entry);
    }
    return in_.reporter->report_entry(i, num_, entry->name,
                                      EntryOutcome::duplicate_image);
  }

  // The stems of the entries without an image are kept for the note on
  // where images went; at most this many, which is plenty for the note.
  bool collects_names() const {
    return missing_stems_.size() < kMaxMissingStems;
  }
  static constexpr size_t kMaxMissingStems = 1 << 20;

  const PipelineInputs in_;
  const size_t num_;
  // The decode check hands its rows to the perceptual hash.
  bool hashes_pictures_ = false;
  RunCounters counters_;
  StemSet copied_stems_;
  std::vector<std::string> missing_stems_;
  StemSet paired_images_;  // under --check-images
};

}  // namespace

Status out_of_memory(const std::string& path) {
  return Status::IoError(path, "out of memory", ENOMEM);
}

Status run_entries(const PipelineInputs& in, PoolSize pool, bool names_exact,
                   PipelineResult* result) {
  EntryRunner runner(in);
  const Status s = run_ordered(runner, in.names->size(), pool.workers,
                               pool.window, names_exact, &result->failed_index);
  result->counters = runner.counters();
  result->copied_stems = std::move(runner.copied_stems());
  result->missing_stems = std::move(runner.missing_stems());
  result->paired_images = std::move(runner.paired_images());
  result->paired_images.freeze();
  return s;
}

}  // namespace annosift
