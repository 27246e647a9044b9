#include "picture/run_picture.h"

#include <algorithm>
#include <utility>

namespace annosift {
namespace {

using State = PictureObject::State;

void count_removal(LabelCounts& counts, std::string_view reason) {
  auto it = counts.removed.find(reason);
  if (it == counts.removed.end()) {
    counts.removed.emplace(reason, 1);
  } else {
    ++it->second;
  }
}

}  // namespace

// Widths and heights from 1 to 16384 px and aspect ratios from 1/64 to 64,
// two bins per doubling; 0 to 19 objects per entry, then 20 or more.
RunPicture::RunPicture()
    : widths_(Histogram::log2_scale(0, 14, 2)),
      heights_(Histogram::log2_scale(0, 14, 2)),
      aspects_(Histogram::log2_scale(-6, 6, 2)),
      objects_per_entry_(Histogram::whole_numbers(20)) {}

void RunPicture::add(const PictureEntry& entry) {
  ++entries_;
  ++outcomes_[static_cast<size_t>(entry.outcome)];
  if (is_skipped(entry.outcome)) {
    if (skipped_.size() < kSkippedShown) {
      skipped_.push_back({entry.image, entry.error});
    }
    return;
  }
  count_objects(entry);
  add_to_galleries(entry);
}

void RunPicture::count_objects(const PictureEntry& entry) {
  uint64_t removed = 0;
  for (const PictureObject& object : entry.objects) {
    count_by_label(object);
    const auto series =
        object.state == State::removed ? Histogram::removed : Histogram::kept;
    removed += series == Histogram::removed;
    if (object.box) count_box(*object.box, series);
  }
  if (entry.outcome == EntryOutcome::copied ||
      entry.outcome == EntryOutcome::all_labels_removed) {
    objects_per_entry_.add(static_cast<double>(entry.objects.size() - removed),
                           Histogram::kept);
    objects_per_entry_.add(static_cast<double>(removed), Histogram::removed);
  }
}

void RunPicture::count_by_label(const PictureObject& object) {
  auto it = labels_.find(object.label);
  if (it == labels_.end())
    it = labels_.emplace(object.label, LabelCounts{}).first;
  LabelCounts& counts = it->second;
  ++counts.read;
  switch (object.state) {
    case State::kept:
      ++counts.kept;
      break;
    case State::changed:
      ++counts.kept;
      ++counts.changed;
      break;
    case State::removed:
      count_removal(counts, object.reason);
      break;
  }
}

void RunPicture::count_box(const PictureObject::Box& box,
                           Histogram::Series series) {
  const double width = box.xmax - box.xmin;
  const double height = box.ymax - box.ymin;
  widths_.add(width, series);
  heights_.add(height, series);
  if (width > 0 && height > 0) aspects_.add(width / height, series);
}

// Each reason or kind counts an entry once, however many of its objects
// carry it; the entry itself is copied once, shared by every gallery that
// shows it.
void RunPicture::add_to_galleries(const PictureEntry& entry) {
  std::shared_ptr<const PictureEntry> shared;
  std::vector<std::pair<State, std::string_view>> met;
  for (const PictureObject& object : entry.objects) {
    if (object.state == State::kept) continue;
    // A removal and a change may share a word: they stay apart.
    const std::pair<State, std::string_view> key(object.state, object.reason);
    if (std::find(met.begin(), met.end(), key) != met.end()) continue;
    met.push_back(key);
    Galleries& galleries = object.state == State::removed ? removed_ : changed_;
    const std::string_view reason = object.reason;
    auto it = galleries.find(reason);
    if (it == galleries.end()) it = galleries.emplace(reason, Gallery{}).first;
    Gallery& gallery = it->second;
    ++gallery.entries;
    if (gallery.shown.size() < kGalleryEntries) {
      if (!shared) shared = std::make_shared<const PictureEntry>(entry);
      gallery.shown.push_back(shared);
    }
  }
}

}  // namespace annosift
