#include "run/picture_follower.h"

#include <array>
#include <utility>

#include "base/layout.h"
#include "report/report.h"

namespace annosift {
namespace {

// The entry as the picture takes it, made on the worker, so that the
// finisher only adds it; `outcome` is the one it was made for.
struct PictureNotes : Follower::Notes {
  PictureEntry entry;
  EntryOutcome outcome = EntryOutcome::copied;
};

PictureObject::Box box_of(const std::array<double, 4>& box) {
  return PictureObject::Box{box[0], box[1], box[2], box[3]};
}

// A kept object of the cleaned sample.
PictureObject kept_object(const SampleObject& kept) {
  PictureObject object;
  if (kept.label) object.label = *kept.label;
  object.box = box_of(kept.box);
  return object;
}

PictureObject removed_object(const RemovedObject& removed) {
  PictureObject object;
  object.label = removed.label_when_removed;
  object.state = PictureObject::State::removed;
  object.reason = removal_reason_name(removed.reason);
  object.box = box_of(removed.box);
  return object;
}

// The size of the entry's image, where known.
std::optional<PictureSize> size_of(const Sample& cleaned) {
  if (!cleaned.frame.known()) return std::nullopt;
  return PictureSize{cleaned.frame.width, cleaned.frame.height};
}

// A kept object that a rule changed (renamed, clipped) shows as changed,
// with the first change made to it as its reason.
void mark_changed(const Removals* removals, uint64_t position,
                  PictureObject* object) {
  if (removals == nullptr) return;
  for (const ChangedObject& changed : removals->changed) {
    if (changed.position != position) continue;
    object->state = PictureObject::State::changed;
    object->reason = std::string(change_name(changed.change));
    return;
  }
}

}  // namespace

std::string error_text(const Status& error) {
  constexpr std::string_view kPrefix = "annosift: ";
  std::string line = format_error_line(error);
  line.pop_back();  // the line feed
  if (line.starts_with(kPrefix)) line.erase(0, kPrefix.size());
  return line;
}

PictureFollower::PictureFollower(RunPicture* picture, std::string input_prefix,
                                 std::string output_prefix, bool dry_run)
    : picture_(picture),
      input_prefix_(std::move(input_prefix)),
      output_prefix_(std::move(output_prefix)),
      dry_run_(dry_run) {}

std::unique_ptr<Follower::Notes> PictureFollower::new_notes() const {
  return std::make_unique<PictureNotes>();
}

// The objects in document order: the removed ones and the kept ones by
// their positions as read.
Status PictureFollower::note(const EntryView& entry, const Sample& cleaned,
                             Notes* notes) const {
  auto* own = static_cast<PictureNotes*>(notes);
  own->outcome = entry.outcome;
  fill(entry, &own->entry);
  std::vector<PictureObject>& objects = own->entry.objects;
  objects.clear();
  own->entry.size = size_of(cleaned);
  const std::vector<SampleObject>& kept = cleaned.objects;
  const std::vector<RemovedObject> none;
  const std::vector<RemovedObject>& removed =
      entry.removals != nullptr ? entry.removals->removed : none;
  size_t next_kept = 0, next_removed = 0;
  while (next_kept < kept.size() || next_removed < removed.size()) {
    if (next_removed < removed.size() &&
        (next_kept == kept.size() ||
         removed[next_removed].position < kept[next_kept].position)) {
      objects.push_back(removed_object(removed[next_removed++]));
    } else {
      const SampleObject& object = kept[next_kept++];
      objects.push_back(kept_object(object));
      mark_changed(entry.removals, object.position, &objects.back());
    }
  }
  return Status();
}

void PictureFollower::fill(const EntryView& entry, PictureEntry* out) const {
  out->outcome = entry.outcome;
  out->image.clear();
  if (!entry.image.empty()) {
    const bool copy = entry.outcome == EntryOutcome::copied && !dry_run_;
    out->image = copy ? output_prefix_ : input_prefix_;
    out->image += kImagesDir;
    out->image += '/';
    out->image.append(entry.image);
  }
  out->error.clear();
}

Status PictureFollower::follow(const EntryView& entry, const Notes* notes) {
  const auto* own = static_cast<const PictureNotes*>(notes);
  if (own != nullptr && own->outcome == entry.outcome) {
    picture_->add(own->entry);
    return Status();
  }
  // No notes (no image, an annotation not read), or an outcome other than
  // the one noted (skipped after it was read).
  fill(entry, &entry_);
  if (entry.error != nullptr) entry_.error = error_text(*entry.error);
  if (own != nullptr) {
    entry_.objects = own->entry.objects;
    entry_.size = own->entry.size;
  } else {
    entry_.objects.clear();
    entry_.size.reset();
  }
  picture_->add(entry_);
  return Status();
}

}  // namespace annosift
