#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/outcome.h"
#include "base/removal.h"
#include "picture/histogram.h"

namespace annosift {

// One object of an entry, as the run left it.
struct PictureObject {
  enum class State { kept, removed, changed };
  struct Box {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  };

  std::string label;       // the text of its name, "" when it has none
  std::optional<Box> box;  // missing when it could not be read
  State state = State::kept;
  RemovalReason reason = RemovalReason::invalid;  // why, when removed
  ChangeKind change = ChangeKind::renamed;        // its first, when changed
  uint64_t position = 0;  // from 1, among the entry's objects as read
  // A duplicate: the position of the kept object it duplicates and their
  // intersection over union; 0 for any other object.
  uint64_t duplicate_of = 0;
  double overlap = 0;
};

// Orders removal reasons, and kinds of change, by their names byte by byte
// (removal_reason_name(), change_name()): the order of the columns and the
// galleries.
struct ByName {
  bool operator()(RemovalReason a, RemovalReason b) const {
    return removal_reason_name(a) < removal_reason_name(b);
  }
  bool operator()(ChangeKind a, ChangeKind b) const {
    return change_name(a) < change_name(b);
  }
};

struct PictureSize {
  double width = 0, height = 0;
};

// One finished entry.
struct PictureEntry {
  EntryOutcome outcome = EntryOutcome::copied;
  // The image's path from the page's directory, '/' between the parts,
  // e.g. "../out/JPEGImages/a.jpg"; pages link it and lists show it.
  std::string image;
  // Where the run reads the image, to learn its size when the entry is
  // shown without one (RunPicture::fill_sizes()); "" when it has none.
  std::string source;
  std::optional<PictureSize> size;  // as the annotation (or the image) gives it
  std::vector<PictureObject> objects;  // in document order
  std::string error;                   // why a skipped entry was skipped
};

// The objects of one label, each counted under the label it ends with (a
// removed one under the label it had when removed): read = kept + every
// removed count, and changed is a part of kept.
struct LabelCounts {
  uint64_t read = 0;
  uint64_t kept = 0;                                  // kept, changed or not
  uint64_t changed = 0;                               // kept and changed
  std::map<RemovalReason, uint64_t, ByName> removed;  // by reason, not 0
};

// The entries shown for one removal reason or one kind of change: the
// first ones fed that hold such an object, each with all its objects.
struct Gallery {
  uint64_t entries = 0;  // every entry fed that holds such an object
  std::vector<std::shared_ptr<const PictureEntry>> shown;
};

struct SkippedEntry {
  std::string image;
  std::string error;
};

using RemovalGalleries = std::map<RemovalReason, Gallery, ByName>;
using ChangeGalleries = std::map<ChangeKind, Gallery, ByName>;

// Where and how the run ran, for the top of its page.
struct RunContext {
  std::string input;                 // the dataset root, as given
  std::string output;                // the output root, as given
  std::vector<std::string> options;  // the option words, as given
  std::string started;  // when the run started, e.g. "2027-01-03 15:24:54 UTC"
  std::string version;  // of annosift
};

// A group of images found to be copies of one another, as the page shows it.
struct PictureGroup {
  struct Image {
    std::string image;     // its path from the page's directory
    std::string name;      // its file name
    std::string splits;    // the split lists it is in ("train, trainval")
    bool leaking = false;  // it has a copy in a split it must not be in
    std::string labels;    // its annotation's labels ("cat, dog ×2")
  };
  bool exact = true;  // the same bytes; else the same picture
  int distance = 0;   // the most bits two of the group's hashes differ by
  bool labels_differ = false;  // exact copies whose labels disagree
  bool boxes_differ = false;   // exact copies whose boxes do not match
  std::vector<Image> images;   // in the entries' order
};

// A plain section of the page: a heading, a line of text and a table of
// text cells, all shown as text (escaped). A part of the run that has a
// table to show (the labels per split, ...) adds one.
struct PageSection {
  std::string id;  // the HTML id: letters, digits and '-'
  std::string heading;
  std::string text;  // "" for none
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// What a run did, gathered entry by entry for --stats and the run's page:
// counts per label and per outcome, distributions of the boxes, and a few
// entries to show per removal reason, per kind of change and of the
// entries kept as they were. Reasons and kinds are the engine's
// (base/removal.h), so a new one needs nothing here. Only counts and fixed
// bins grow with the run, beside one counter set per label; the entries
// kept to show are capped.
//
// Not thread-safe: it is fed from the one thread that finishes entries, in
// listing order, which is what makes "the first ones" the first listed.
// Images counted per label in a few columns: per label (in byte order)
// and in all, how many of the column's images hold it. The labels per
// split of new split lists (--split), a column per split in the order
// asked for; the images with copies (--find-duplicates).
struct LabelTable {
  std::vector<std::string> columns;
  std::map<std::string, std::vector<uint64_t>, std::less<>> labels;
  std::vector<uint64_t> images;
};

class RunPicture {
 public:
  static constexpr size_t kGalleryEntries = 24;  // per reason or kind
  static constexpr size_t kSkippedShown = 100;
  static constexpr size_t kKeptShown = 12;  // at most, spread over the run
  static constexpr size_t kGroupsShown = 24;

  RunPicture();

  // Counts one finished entry. A skipped entry counts as an outcome and in
  // the list of skipped entries only: its objects were never judged.
  void add(const PictureEntry& entry);
  // The message of the error that ended the run.
  void set_error(std::string message) { error_ = std::move(message); }
  // The labels per split, when the run wrote new split lists.
  void set_splits(LabelTable splits) { splits_ = std::move(splits); }
  const LabelTable& splits() const { return splits_; }
  // The labels of the images with copies, when the run looked for them.
  void set_copies(LabelTable copies) { copies_ = std::move(copies); }
  const LabelTable& copies() const { return copies_; }
  void set_context(RunContext context) { context_ = std::move(context); }
  // The groups of duplicate images the run found, in the order of their
  // first image; the first kGroupsShown are kept, the rest counted.
  void set_groups(std::vector<PictureGroup> groups);
  void add_section(PageSection section) {
    sections_.push_back(std::move(section));
  }
  // Gives each entry kept to show that has an image but no size the size
  // `size_of` finds for it (none: it stays without), once per entry
  // however many galleries show it. For the few shown, so that their boxes
  // lie on their image.
  void fill_sizes(
      const std::function<std::optional<PictureSize>(const PictureEntry&)>&
          size_of);

  uint64_t entries() const { return entries_; }
  uint64_t outcome_count(EntryOutcome outcome) const {
    return outcomes_[static_cast<size_t>(outcome)];
  }
  // The entries skipped, for their annotation or their image.
  uint64_t skipped_count() const {
    return outcome_count(EntryOutcome::annotation_unusable) +
           outcome_count(EntryOutcome::image_unusable);
  }
  // In byte order of the labels.
  const std::map<std::string, LabelCounts, std::less<>>& labels() const {
    return labels_;
  }
  // One per removal reason that occurred, in byte order of the reasons'
  // names.
  const RemovalGalleries& removed() const { return removed_; }
  // One per kind of change that occurred, in byte order of their names.
  const ChangeGalleries& changed() const { return changed_; }
  // Entries copied with every object kept as it was: how many, and a
  // sample of them spread evenly over the run (every 2^k-th such entry,
  // from the first, for the least k that leaves at most kKeptShown).
  const Gallery& kept() const { return kept_; }
  const RunContext& context() const { return context_; }
  const std::vector<PictureGroup>& groups() const { return groups_; }
  uint64_t group_count() const { return group_count_; }
  const std::vector<PageSection>& sections() const { return sections_; }
  // The first kSkippedShown skipped entries; outcome_count(skipped) says
  // how many there were.
  const std::vector<SkippedEntry>& skipped() const { return skipped_; }
  const std::string& error() const { return error_; }

  // Box width and height in pixels (xmax - xmin, ymax - ymin), of objects
  // with a box; changed objects count as kept.
  const Histogram& widths() const { return widths_; }
  const Histogram& heights() const { return heights_; }
  // Width / height of boxes with both above zero.
  const Histogram& aspects() const { return aspects_; }
  // Objects kept (or changed) per entry, of entries that were cleaned
  // (copied, kept empty or all labels removed); objects removed per entry,
  // of those of them that lost any.
  const Histogram& objects_per_entry() const { return objects_per_entry_; }

 private:
  void count_objects(const PictureEntry& entry);
  void count_by_label(const PictureObject& object);
  void count_box(const PictureObject::Box& box, Histogram::Series series);
  void add_to_galleries(const PictureEntry& entry);
  void add_to_kept(const PictureEntry& entry);

  uint64_t entries_ = 0;
  uint64_t outcomes_[kOutcomeCount] = {};  // by EntryOutcome
  std::map<std::string, LabelCounts, std::less<>> labels_;
  RemovalGalleries removed_;
  ChangeGalleries changed_;
  Gallery kept_;
  uint64_t kept_stride_ = 1;  // every kept_stride_-th kept entry is in kept_
  RunContext context_;
  std::vector<PictureGroup> groups_;
  uint64_t group_count_ = 0;
  std::vector<PageSection> sections_;
  std::vector<SkippedEntry> skipped_;
  std::string error_;
  LabelTable splits_;
  LabelTable copies_;
  Histogram widths_;
  Histogram heights_;
  Histogram aspects_;
  Histogram objects_per_entry_;
};

}  // namespace annosift
