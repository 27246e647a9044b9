#include "picture/run_picture.h"

#include <algorithm>
#include <map>
#include <utility>

namespace annosift {
namespace {

using State = PictureObject::State;

// Copied with every object kept as it was.
bool kept_as_it_was(const PictureEntry& entry) {
  if (entry.outcome != EntryOutcome::copied) return false;
  return std::all_of(
      entry.objects.begin(), entry.objects.end(),
      [](const PictureObject& object) { return object.state == State::kept; });
}

template <typename Key, typename Galleries>
Gallery& gallery_of(Galleries& galleries, Key key) {
  auto it = galleries.find(key);
  if (it == galleries.end()) it = galleries.emplace(key, Gallery{}).first;
  return it->second;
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
  if (kept_as_it_was(entry)) add_to_kept(entry);
}

// When the sample is full, every other entry of it leaves and the stride
// doubles: what stays are the entries at the multiples of the new stride.
void RunPicture::add_to_kept(const PictureEntry& entry) {
  const uint64_t index = kept_.entries++;
  if (index % kept_stride_ != 0) return;
  if (kept_.shown.size() == kKeptShown) {
    size_t stays = 0;
    for (size_t k = 0; k < kept_.shown.size(); k += 2) {
      kept_.shown[stays++] = std::move(kept_.shown[k]);
    }
    kept_.shown.resize(stays);
    kept_stride_ *= 2;
    if (index % kept_stride_ != 0) return;
  }
  kept_.shown.push_back(std::make_shared<const PictureEntry>(entry));
}

void RunPicture::set_groups(std::vector<PictureGroup> groups) {
  group_count_ = groups.size();
  if (groups.size() > kGroupsShown) groups.resize(kGroupsShown);
  groups_ = std::move(groups);
}

void RunPicture::fill_sizes(
    const std::function<std::optional<PictureSize>(const PictureEntry&)>&
        size_of) {
  // Each entry sized once, and every gallery that shares it then shares
  // the sized copy.
  std::map<const PictureEntry*, std::shared_ptr<const PictureEntry>> sized;
  const auto fill = [&](Gallery& gallery) {
    for (std::shared_ptr<const PictureEntry>& shown : gallery.shown) {
      if (shown->size || shown->source.empty()) continue;
      auto it = sized.find(shown.get());
      if (it == sized.end()) {
        auto copy = std::make_shared<PictureEntry>(*shown);
        copy->size = size_of(*copy);
        it = sized.emplace(shown.get(), std::move(copy)).first;
      }
      shown = it->second;
    }
  };
  for (auto& [reason, gallery] : removed_) fill(gallery);
  for (auto& [kind, gallery] : changed_) fill(gallery);
  fill(kept_);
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
  if (is_copied(entry.outcome) ||
      entry.outcome == EntryOutcome::all_labels_removed) {
    objects_per_entry_.add(static_cast<double>(entry.objects.size() - removed),
                           Histogram::kept);
    if (removed > 0) {
      objects_per_entry_.add(static_cast<double>(removed), Histogram::removed);
    }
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
      ++counts.removed[object.reason];
      break;
  }
}

void RunPicture::count_box(const PictureObject::Box& box,
                           Histogram::Series series) {
  const double width = box.xmax - box.xmin;
  const double height = box.ymax - box.ymin;
  widths_.add(width, series);
  heights_.add(height, series);
  // A box 0 wide and 6 high still counts in widths_ and heights_; only the ratio is left out,
  // which also avoids dividing by zero.
  if (width > 0 && height > 0) aspects_.add(width / height, series);
}

// Each reason or kind counts an entry once, however many of its objects
// carry it; the entry itself is copied once, shared by every gallery that
// shows it.
void RunPicture::add_to_galleries(const PictureEntry& entry) {
  std::shared_ptr<const PictureEntry> shared;
  bool met_reason[kReasonCount] = {};
  bool met_change[kChangeCount] = {};
  for (const PictureObject& object : entry.objects) {
    if (object.state == State::kept) continue;
    const bool removal = object.state == State::removed;
    bool& met = removal ? met_reason[index_of(object.reason)]
                        : met_change[index_of(object.change)];
    if (met) continue;
    met = true;
    Gallery& gallery = removal ? gallery_of(removed_, object.reason)
                               : gallery_of(changed_, object.change);
    ++gallery.entries;
    if (gallery.shown.size() < kGalleryEntries) {
      if (!shared) shared = std::make_shared<const PictureEntry>(entry);
      gallery.shown.push_back(shared);
    }
  }
}

}  // namespace annosift
