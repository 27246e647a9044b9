/*
 * Turns each entry of a run into a PictureEntry and hands it to the RunPicture. note() does the
 * costly part on a worker, writing only to the Notes it is given; follow() adds that entry as it
 * is, or rebuilds it when the outcome has changed or there are no notes. follow() builds in the
 * shared member entry_, so its calls must not overlap. show_groups() passes on the duplicate
 * groups, and finish() lets the picture fill in sizes by probing the source images.
 */
#include "run/picture_follower.h"

#include <unistd.h>

#include <array>
#include <utility>

#include "base/layout.h"
#include "fs/path.h"
#include "image/image_copy.h"
#include "image/probe.h"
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
  // The state stays at its default here; note() calls mark_changed() afterwards for objects that a
  // rule altered. An object without a label keeps the default one.
  PictureObject object;
  if (kept.label) object.label = *kept.label;
  object.box = box_of(kept.box);
  object.position = kept.position;
  return object;
}

PictureObject removed_object(const RemovedObject& removed) {
  PictureObject object;
  object.label = removed.label_when_removed;
  object.state = PictureObject::State::removed;
  object.reason = removed.reason;
  object.box = box_of(removed.box);
  object.position = removed.position;
  object.duplicate_of = removed.duplicate_of;
  object.overlap = removed.overlap;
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
  // Objects are matched by their position as read, not by their index among the kept ones, which
  // shifts once an earlier object is removed.
  for (const ChangedObject& changed : removals->changed) {
    if (changed.position != position) continue;
    object->state = PictureObject::State::changed;
    object->change = changed.change;
    return;
  }
}

}  // namespace

std::string error_text(const Status& error) {
  constexpr std::string_view kPrefix = "annosift: ";
  std::string line = format_error_line(error);
  // Relies on the formatted line ending in a line feed; without one, the last character of the
  // message would be lost.
  line.pop_back();  // the line feed
  if (line.starts_with(kPrefix)) line.erase(0, kPrefix.size());
  return line;
}

std::optional<PictureSize> probed_size(Disk& disk, const std::string& path) {
  int fd = -1;
  struct stat st;
  Status s = open_image(disk, path, &fd, &st);
  ImageInfo info;
  if (s.ok()) {
    // Scoped to this block, so the reader of the descriptor is gone before the descriptor is
    // closed below.
    FileImageBytes bytes(disk, fd, st, path);
    s = probe_image(bytes, path, &info);
  }
  if (fd >= 0) disk.Close(fd);
  // Any failure to open or probe becomes "size unknown": an unreadable image costs the picture a
  // size, not the run its success.
  if (!s.ok()) return std::nullopt;
  // The size comes from oriented_size(), so that it describes the image as displayed and not just
  // as stored.
  const PixelSize shown = oriented_size(info);
  return PictureSize{static_cast<double>(shown.width),
                     static_cast<double>(shown.height)};
}

// `picture` is kept as a plain pointer and used up to finish(), so it must outlive the follower.
PictureFollower::PictureFollower(Disk& disk, RunPicture* picture,
                                 std::string input_prefix,
                                 std::string output_prefix,
                                 std::string jpg_in_dir, bool dry_run,
                                 std::string images_name)
    : disk_(disk),
      picture_(picture),
      input_prefix_(std::move(input_prefix)),
      output_prefix_(std::move(output_prefix)),
      jpg_in_dir_(std::move(jpg_in_dir)),
      images_name_(std::move(images_name)),
      dry_run_(dry_run) {}

Status PictureFollower::finish() {
  // Probes entry.source, the image's path in the input, so sizes can be found in a dry run too.
  picture_->fill_sizes([this](const PictureEntry& entry) {
    return probed_size(disk_, entry.source);
  });
  return Status();
}

void PictureFollower::show_groups(const DuplicatesFollower& duplicates) {
  std::vector<PictureGroup> groups;
  for (size_t g = 0; g < duplicates.groups().size(); ++g) {
    const DuplicateGroup& found = duplicates.groups()[g];
    // groups() and group_images() run in parallel: index g is the same group in both, and index k
    // below is the same image in names, labels, splits and leaking flags.
    const GroupImages& told = duplicates.group_images()[g];
    PictureGroup& group = groups.emplace_back();
    group.exact = found.exact;
    group.distance = found.distance;
    group.labels_differ = found.conflict.labels;
    group.boxes_differ = found.conflict.boxes;
    for (size_t k = 0; k < found.images.size(); ++k) {
      PictureGroup::Image& image = group.images.emplace_back();
      // Links to the input's image for each member, since a dropped copy need not exist in the
      // output.
      image.image = image_link(false, found.images[k]);
      image.name = found.images[k];
      image.labels = told.labels[k];
      image.splits = told.splits[k];
      image.leaking = told.leaking[k];
    }
  }
  picture_->set_groups(std::move(groups));
}

std::string PictureFollower::image_link(bool copy,
                                        std::string_view name) const {
  // The prefix is joined as it is, so it must bring its own trailing slash: "../in/" with
  // "JPEGImages" and "a.jpg" gives "../in/JPEGImages/a.jpg".
  std::string link = copy ? output_prefix_ : input_prefix_;
  link += images_name_;
  link += '/';
  link.append(name);
  return link;
}

// note() and follow() cast Notes to PictureNotes without a check, so the notes passed to them must
// come from here.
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
  // Cleared first, so that notes used for an earlier entry do not carry its objects over.
  objects.clear();
  own->entry.size = size_of(cleaned);
  const std::vector<SampleObject>& kept = cleaned.objects;
  const std::vector<RemovedObject> none;
  const std::vector<RemovedObject>& removed =
      entry.removals != nullptr ? entry.removals->removed : none;
  size_t next_kept = 0, next_removed = 0;
  // Merges two lists that must each be in ascending position: kept 0 and 2 with removed 1 and 3
  // come out as 0, 1, 2, 3. When one list is used up, the rest of the other follows.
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
  // `out` may be the reused entry_, so the fields are emptied even when the entry has no image.
  out->image.clear();
  out->source.clear();
  if (!entry.image.empty()) {
    // Links to the output only where the run puts an image there, for copied and background
    // entries outside a dry run; otherwise the link leads to the input. The source is the input's
    // file either way.
    const bool copy = (is_copied(entry.outcome) ||
                       entry.outcome == EntryOutcome::background) &&
                      !dry_run_;
    out->image = image_link(copy, entry.image);
    out->source = path_join(jpg_in_dir_, std::string(entry.image));
  }
  out->error.clear();
}

Status PictureFollower::follow(const EntryView& entry, const Notes* notes) {
  const auto* own = static_cast<const PictureNotes*>(notes);
  // The noted entry carries its outcome and image link, so it can be used only if the outcome
  // still holds. An entry noted as copied but later skipped would otherwise link to an output
  // image that is not there.
  if (own != nullptr && own->outcome == entry.outcome) {
    picture_->add(own->entry);
    return Status();
  }
  // No notes (no image, an annotation not read), or an outcome other than
  // the one noted (skipped after it was read).
  fill(entry, &entry_);
  // Set after fill(), which clears the error.
  if (entry.error != nullptr) entry_.error = error_text(*entry.error);
  if (own != nullptr) {
    // The objects and size were read from the annotation and do not depend on the outcome, so they
    // are taken over from the notes.
    entry_.objects = own->entry.objects;
    entry_.size = own->entry.size;
  } else {
    // entry_ still holds the previous entry's objects and size, which would otherwise show up
    // under this one.
    entry_.objects.clear();
    entry_.size.reset();
  }
  picture_->add(entry_);
  return Status();
}

}  // namespace annosift
