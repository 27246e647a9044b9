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
  // Why it was removed ("invalid", "extreme_aspect", ...) or how it was
  // changed ("clipped", ...); "" when kept as it was.
  std::string reason;
};

struct PictureSize {
  double width = 0, height = 0;
};

// One finished entry.
struct PictureEntry {
  EntryOutcome outcome = EntryOutcome::copied;
  // The image's path under the dataset root, '/' between the parts, e.g.
  // "JPEGImages/a.jpg"; pages link it and lists show it.
  std::string image;
  std::optional<PictureSize> size;     // as the annotation gives it
  std::vector<PictureObject> objects;  // in document order
  std::string error;                   // why a skipped entry was skipped
};

// The objects of one label, each counted under the label it ends with (a
// removed one under the label it had when removed): read = kept + every
// removed count, and changed is a part of kept.
struct LabelCounts {
  uint64_t read = 0;
  uint64_t kept = 0;                                     // kept, changed or not
  uint64_t changed = 0;                                  // kept and changed
  std::map<std::string, uint64_t, std::less<>> removed;  // by reason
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

using Galleries = std::map<std::string, Gallery, std::less<>>;

// What a run did, gathered entry by entry for --stats and the run's page:
// counts per label and per outcome, distributions of the boxes, and a few
// entries to show per removal reason and per kind of change. Reasons and
// kinds are whatever strings the objects carry, so a new one needs nothing
// here. Only counts and fixed bins grow with the run, beside one counter
// set per label; the entries kept to show are capped.
//
// Not thread-safe: it is fed from the one thread that finishes entries, in
// listing order, which is what makes "the first ones" the first listed.
class RunPicture {
 public:
  static constexpr size_t kGalleryEntries = 24;  // per reason or kind
  static constexpr size_t kSkippedShown = 100;

  RunPicture();

  // Counts one finished entry. A skipped entry counts as an outcome and in
  // the list of skipped entries only: its objects were never judged.
  void add(const PictureEntry& entry);
  // The message of the error that ended the run.
  void set_error(std::string message) { error_ = std::move(message); }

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
  // One per removal reason that occurred, in byte order of the reasons.
  const Galleries& removed() const { return removed_; }
  // One per kind of change that occurred, in byte order of the kinds.
  const Galleries& changed() const { return changed_; }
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
  // Objects kept (or changed) and objects removed per entry, of entries
  // that were cleaned (copied or all labels removed).
  const Histogram& objects_per_entry() const { return objects_per_entry_; }

 private:
  void count_objects(const PictureEntry& entry);
  void count_by_label(const PictureObject& object);
  void count_box(const PictureObject::Box& box, Histogram::Series series);
  void add_to_galleries(const PictureEntry& entry);

  uint64_t entries_ = 0;
  uint64_t outcomes_[kOutcomeCount] = {};  // by EntryOutcome
  std::map<std::string, LabelCounts, std::less<>> labels_;
  Galleries removed_;
  Galleries changed_;
  std::vector<SkippedEntry> skipped_;
  std::string error_;
  Histogram widths_;
  Histogram heights_;
  Histogram aspects_;
  Histogram objects_per_entry_;
};

}  // namespace annosift
