/*
 * Finds the images of a run that are copies of one another. note() hashes one image into its notes
 * and touches no member data, follow() appends those notes to arrays that run in parallel, one
 * position per hashed image, and finish() turns the arrays into groups, leaks, counts and new
 * split lists. An image's position in those arrays is its number everywhere below, and a group is
 * named by the number of its first image. The accessors and count() read what finish() left, so
 * they come after it.
 */
#include "run/duplicates_follower.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "duplicates/groups.h"
#include "duplicates/perceptual_hash.h"
#include "fs/path.h"
#include "report/records.h"

namespace annosift {
namespace {

// Carries one entry's result from note() to follow(). `exact`, `pictured` and `perceptual` mean
// something only while `hashed` is true.
class DuplicateNotes : public Follower::Notes {
 public:
  bool hashed = false;
  ExactHash exact;
  bool pictured = false;
  uint64_t perceptual = 0;
  std::vector<LabelledBox> objects;
  std::string bytes;  // the image, kept from entry to entry
};

// Marks a group with fewer than two images; other slots hold a place in the list of groups found.
constexpr uint32_t kAlone = UINT32_MAX;

// The members of each group of two or more, in the order of their first
// image; four bytes an image beside them, not a list of each image's
// group.
std::vector<std::vector<uint32_t>> groups_of_two_or_more(const Groups& groups) {
  // Group numbers index this array, so each must be below groups.size(). For groups {0, 1, 0, 3,
  // 1} the sizes are {2, 2, 0, 1, 0}, the places become 0 and 1 with the rest kAlone, and the
  // result is {{0, 2}, {1, 4}}.
  std::vector<uint32_t> slot(groups.size(), 0);  // sizes, then places
  for (uint32_t g : groups) slot[g]++;
  std::vector<std::vector<uint32_t>> found;
  // Walking the slots by rising group number gives the order of first images, because a group's
  // number is its first image's.
  for (uint32_t& s : slot) {
    // Also takes the numbers that name no group, whose size is 0.
    if (s < 2) {
      s = kAlone;
      continue;
    }
    found.emplace_back().reserve(s);
    s = static_cast<uint32_t>(found.size() - 1);
  }
  for (uint32_t i = 0; i < groups.size(); i++) {
    if (slot[groups[i]] != kAlone) found[slot[groups[i]]].push_back(i);
  }
  return found;
}

// The images of each group, `groups` being each image's: the images of
// group g are members[start[g]] to members[start[g + 1] - 1], in order.
struct GroupMembers {
  // A counting sort: sizes are counted one slot to the right, then summed into starts. For groups
  // {0, 1, 0} the counts {0, 2, 1, 0} become the starts {0, 2, 3, 3} and the members {0, 2, 1}, so
  // of(0) is {0, 2} and of(2) is empty.
  explicit GroupMembers(const Groups& groups)
      : start(groups.size() + 1, 0), members(groups.size()) {
    for (uint32_t g : groups) start[g + 1]++;
    for (size_t g = 0; g < groups.size(); g++) start[g + 1] += start[g];
    // A copy that advances as members are placed; `start` itself must stay as it is for of().
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (uint32_t i = 0; i < groups.size(); i++) members[next[groups[i]]++] = i;
  }
  std::span<const uint32_t> of(uint32_t g) const {
    return std::span(members).subspan(start[g], start[g + 1] - start[g]);
  }
  std::vector<uint32_t> start;
  std::vector<uint32_t> members;
};

}  // namespace

std::string labels_text(const std::vector<LabelledBox>& objects) {
  // The keys are views into `objects`, which outlives the map. The map's order gives the byte
  // order of the text, with the empty label first.
  std::map<std::string_view, size_t> counts;
  for (const LabelledBox& object : objects) ++counts[object.label];
  std::string text;
  for (const auto& [label, n] : counts) {
    if (!text.empty()) text += ", ";
    text += label.empty() ? "(no label)" : std::string(label);
    if (n > 1) text += " \u00d7" + std::to_string(n);
  }
  return text;
}

std::unique_ptr<Follower::Notes> DuplicatesFollower::new_notes() const {
  return std::make_unique<DuplicateNotes>();
}

Status DuplicatesFollower::note(const EntryView& entry, const Sample& cleaned,
                                Notes* notes) const {
  // Holds only for notes that new_notes() made.
  auto* n = static_cast<DuplicateNotes*>(notes);
  // Cleared before any return: notes are reused, and a flag left from the entry before would make
  // follow() record an image that this entry does not have.
  n->hashed = n->pictured = false;
  n->objects.clear();
  if (entry.image.empty()) return Status();
  ImageHashes hashes;
  // The cheapest source comes first: a hash made ahead, then bytes already in memory, then the
  // file. An entry whose image was not hashed ahead falls through to the other two.
  if (ahead_ != nullptr && (*ahead_)[entry.index].hashed) {
    hashes = (*ahead_)[entry.index];
  } else if (entry.image_bytes != nullptr) {
    hash_image_bytes(*entry.image_bytes, search_, entry.perceptual_hash,
                     &hashes);
  } else {
    // The buffer in the notes is handed in so that it can be used again for the next file. On
    // failure `hashed` is still false, so follow() would skip these notes.
    Status s =
        hash_image_file(disk_, path_join(jpg_in_dir_, std::string(entry.image)),
                        search_, &n->bytes, &hashes);
    if (!s.ok()) return s;
  }
  n->hashed = true;
  n->exact = hashes.exact;
  n->pictured = hashes.pictured;
  n->perceptual = hashes.perceptual;
  // An object without a label is kept under the empty label, which labels_text() later shows as
  // "(no label)".
  for (const SampleObject& object : cleaned.objects) {
    n->objects.push_back({object.label.value_or(""), object.box[0],
                          object.box[1], object.box[2], object.box[3]});
  }
  return Status();
}

// Appends to all the parallel arrays or to none, so that one number finds the same image in each.
// The order of the calls becomes the order of the images in every group.
Status DuplicatesFollower::follow(const EntryView& entry, const Notes* notes) {
  const auto* n = static_cast<const DuplicateNotes*>(notes);
  // Entries without a hashed image take no position, so an image's number is not its entry's
  // index.
  if (n == nullptr || !n->hashed) return Status();
  // Only the start is stored, taken before the append; the end is the next image's start, as
  // name() reads it.
  name_starts_.push_back(name_bytes_.size());
  name_bytes_.append(entry.image);
  exact_.push_back(n->exact);
  // Pushed even when no picture was hashed, to keep the positions aligned; pictured_ tells whether
  // the value counts.
  perceptual_.push_back(n->perceptual);
  pictured_.push_back(n->pictured);
  object_starts_.push_back(objects_.size());
  for (const LabelledBox& object : n->objects) {
    // A new label gets the current size of labels_ as its number, which is the place it is then
    // pushed to, so labels_[number] gives the text back.
    auto [at, added] = label_numbers_.try_emplace(
        object.label, static_cast<uint32_t>(labels_.size()));
    if (added) labels_.push_back(object.label);
    objects_.push_back(
        {{object.xmin, object.ymin, object.xmax, object.ymax}, at->second});
  }
  // The plan has to be set before the first image: deal_splits() indexes these two arrays by image
  // number.
  if (plan_) {
    stems_.emplace_back(entry.stem);
    copied_.push_back(is_copied(entry.outcome));
  }
  dropped_.push_back(entry.outcome == EntryOutcome::duplicate_image);
  if (splits_ != nullptr) {
    // A stem that no list names gets an empty set instead of being skipped, again to keep the
    // positions aligned.
    const auto found = splits_->of_stem.find(entry.stem);
    in_splits_.push_back(found == splits_->of_stem.end() ? ImageSplits()
                                                         : found->second);
  }
  return Status();
}

// Exact groups come first, near groups are built from one image of each, and both are then sorted
// together. The later steps read the sorted groups_, and the report comes last.
Status DuplicatesFollower::finish() {
  // Each group with its images' positions, the first to order them by.
  std::vector<std::pair<std::vector<uint32_t>, DuplicateGroup>> found;
  const Groups exact = exact_groups(exact_);
  // Near groups overwrite their images' numbers here, so a leak or a split sees a near group and
  // its exact copies as one.
  Groups joined = exact;  // exact and near groups together, for the leaks
  for (const std::vector<uint32_t>& members : groups_of_two_or_more(exact)) {
    DuplicateGroup group;
    std::vector<std::vector<LabelledBox>> annotations;
    for (uint32_t i : members) {
      group.images.emplace_back(name(i));
      annotations.push_back(objects_of(i));
    }
    group.conflict = compare_annotations(annotations);
    found.emplace_back(members, std::move(group));
  }
  if (search_.kind == DuplicateSearch::Kind::kNear) {
    // One pictured image of each exact group (its first) is searched: a
    // near group joins at least two distinct files, and lists their
    // exact copies with them.
    const GroupMembers copies(exact);
    std::vector<uint32_t> image_of;
    std::vector<uint64_t> hashes;
    for (uint32_t i = 0; i < images(); i++) {
      // True for the first image of its exact group only. The others have the same bytes and would
      // add nothing to the search.
      if (pictured_[i] && exact[i] == i) {
        image_of.push_back(i);
        hashes.push_back(perceptual_[i]);
      }
    }
    // Numbers in `near` are positions in `hashes`, not images; image_of leads back.
    const Groups near = near_groups(hashes, search_.distance, threads_);
    for (const std::vector<uint32_t>& members : groups_of_two_or_more(near)) {
      DuplicateGroup group;
      group.exact = false;
      // The widest pair of the group. Comparing an image with itself gives 0 and leaves the
      // maximum alone.
      for (uint32_t a : members) {
        for (uint32_t b : members)
          group.distance =
              std::max(group.distance, hash_distance(hashes[a], hashes[b]));
      }
      std::vector<uint32_t> images;
      // Brings back the exact copies left out of the search. With exact groups {0, 1, 0, 3} and a
      // near group of images 0 and 3, the list becomes 0, 2, 3.
      for (uint32_t k : members) {
        const std::span<const uint32_t> c = copies.of(image_of[k]);
        images.insert(images.end(), c.begin(), c.end());
      }
      // The copies of one image can lie past the next image searched, so the joined list may be
      // out of order. The sort also puts the least number in front, which names the group in
      // `joined`.
      std::sort(images.begin(), images.end());
      for (uint32_t i : images) {
        group.images.emplace_back(name(i));
        joined[i] = images.front();
      }
      found.emplace_back(std::move(images), std::move(group));
    }
  }
  // Stable because an exact and a near group can begin with the same image; the exact one was
  // added first and stays ahead.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) {
                     return a.first.front() < b.first.front();
                   });
  // Split into two lists in the same order: members[g] holds the image numbers of groups_[g],
  // which tell_images() and count_copies() depend on.
  groups_.clear();
  std::vector<std::vector<uint32_t>> members;
  for (auto& [images, group] : found) {
    groups_.push_back(std::move(group));
    members.push_back(std::move(images));
  }
  leaks_.clear();
  // Stays empty without splits, so it may be indexed only when splits_ is set.
  std::vector<bool> leaking;
  if (splits_ != nullptr) {
    leaks_ = find_leaks(joined, in_splits_, leak_order(splits_->names),
                        splits_->names.size(), &leaking);
  }
  tell_images(members, leaking);
  count_copies(members, leaking);
  if (plan_) deal_splits(joined);
  // Everything the accessors return is set by now, so a run without a report still has its
  // results.
  if (report_ == nullptr) return Status();
  // Gathered into one string and appended once, the groups before the leaks; with nothing found
  // the report is not touched.
  std::string records;
  for (const DuplicateGroup& group : groups_) {
    std::vector<std::string> differs;
    if (group.conflict.labels) differs.push_back("labels");
    if (group.conflict.boxes) differs.push_back("boxes");
    append_duplicate_images_record(group.exact ? "exact" : "near", group.images,
                                   group.distance, differs, &records);
  }
  for (const LeakKind& kind : leaks_) {
    std::vector<std::string> from;
    for (uint16_t split : kind.from) from.push_back(splits_->names[split]);
    append_leak_record(splits_->names[kind.into], from, kind.images, &records);
  }
  return records.empty() ? Status() : report_->append(records);
}

void DuplicatesFollower::tell_images(
    const std::vector<std::vector<uint32_t>>& members,
    const std::vector<bool>& leaking) {
  group_images_.clear();
  for (const std::vector<uint32_t>& images : members) {
    GroupImages& told = group_images_.emplace_back();
    for (uint32_t i : images) {
      told.labels.push_back(labels_text(objects_of(i)));
      std::string in;
      if (splits_ != nullptr) {
        for (uint16_t split : in_splits_[i]) {
          if (!in.empty()) in += ", ";
          in += splits_->names[split];
        }
      }
      told.splits.push_back(std::move(in));
      // The test of splits_ comes first because `leaking` is empty without splits.
      told.leaking.push_back(splits_ != nullptr && leaking[i]);
    }
  }
}

// The view points into name_bytes_, so a later follow() may invalidate it. For "a.jpg" and
// "bc.jpg" the starts are 0 and 5 of 11 bytes, and name(1) is bytes 5 to 10.
std::string_view DuplicatesFollower::name(uint32_t i) const {
  const uint64_t end =
      i + 1 < name_starts_.size() ? name_starts_[i + 1] : name_bytes_.size();
  return std::string_view(name_bytes_)
      .substr(name_starts_[i], end - name_starts_[i]);
}

// Unpacks into new objects with their own label strings; a caller that keeps views of the labels
// must keep the returned vector too.
std::vector<LabelledBox> DuplicatesFollower::objects_of(uint32_t i) const {
  const uint64_t end =
      i + 1 < object_starts_.size() ? object_starts_[i + 1] : objects_.size();
  std::vector<LabelledBox> boxes;
  for (uint64_t k = object_starts_[i]; k < end; k++) {
    const PackedObject& o = objects_[k];
    boxes.push_back({labels_[o.label], o.box[0], o.box[1], o.box[2], o.box[3]});
  }
  return boxes;
}

void DuplicatesFollower::count_copies(
    const std::vector<std::vector<uint32_t>>& members,
    const std::vector<bool>& leaking) {
  // Per image, whether it is in each column: in an exact group, in a near
  // one, leaking, dropped.
  const bool near = search_.kind == DuplicateSearch::Kind::kNear;
  // The "dropped" column is left out altogether when no image was dropped.
  const bool any_dropped =
      std::find(dropped_.begin(), dropped_.end(), true) != dropped_.end();
  copies_ = LabelTable();
  std::vector<std::vector<bool>> in;
  // Adds a heading and its row of flags together, so that an index into `in` is also one into
  // copies_.columns.
  const auto column = [&](std::string name) {
    copies_.columns.push_back(std::move(name));
    in.emplace_back(images());
    return in.size() - 1;
  };
  const size_t exact = column("exact copies");
  // The 0 is never used as a column: without a near search finish() makes no near group.
  const size_t near_column = near ? column("near copies") : 0;
  for (size_t g = 0; g < groups_.size(); ++g) {
    for (uint32_t i : members[g])
      in[groups_[g].exact ? exact : near_column][i] = true;
  }
  if (splits_ != nullptr) {
    const size_t k = column("leaking");
    for (uint32_t i = 0; i < leaking.size(); i++) in[k][i] = leaking[i];
  }
  if (any_dropped) {
    const size_t k = column("dropped");
    for (uint32_t i = 0; i < dropped_.size(); i++) in[k][i] = dropped_[i];
  }
  copies_.images.assign(in.size(), 0);
  for (uint32_t i = 0; i < images(); i++) {
    const std::vector<LabelledBox> objects = objects_of(i);
    // Each label once per image: the table counts images that hold a label, not objects. An image
    // without objects still counts in its column's total.
    std::vector<std::string_view> held;
    for (const LabelledBox& object : objects) held.push_back(object.label);
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    for (size_t k = 0; k < in.size(); ++k) {
      if (!in[k][i]) continue;
      copies_.images[k]++;
      for (std::string_view label : held) {
        // A label's row starts with a zero in each column, and exists only if an image in one of
        // the columns holds the label.
        auto [at, added] = copies_.labels.try_emplace(
            std::string(label), std::vector<uint64_t>(in.size(), 0));
        at->second[k]++;
      }
    }
  }
}

// Turns groups into units, deals the units in an order taken from names, and maps the result back
// to images. A group is one unit, so its copies cannot land in different splits.
void DuplicatesFollower::deal_splits(const Groups& joined) {
  // One unit per group of the images copied, by its first such image.
  std::vector<uint32_t> unit_of(images(), UINT32_MAX);
  std::vector<SplitUnit> units;
  std::map<std::string, uint32_t, std::less<>> label_ids;
  for (uint32_t i = 0; i < images(); i++) {
    if (!copied_[i]) continue;
    // The slot of the group's first image holds the unit for the group, even if that image was not
    // copied itself. With joined {0, 1, 0} and image 0 not copied, image 2 finds slot 0 unset and
    // opens the unit there.
    uint32_t& unit = unit_of[joined[i]];
    if (unit == UINT32_MAX) {
      unit = static_cast<uint32_t>(units.size());
      units.push_back(SplitUnit{0, {}});
    }
    unit_of[i] = unit;
    SplitUnit& u = units[unit];
    u.images++;
    std::vector<uint32_t> held;
    for (const LabelledBox& object : objects_of(i)) {
      // Numbered as first seen, for now; label_rank replaces these numbers below.
      const auto [at, added] = label_ids.try_emplace(
          object.label, static_cast<uint32_t>(label_ids.size()));
      held.push_back(at->second);
    }
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    // Adds one per image that holds the label, however many objects carry it.
    for (uint32_t label : held) {
      auto it = std::find_if(u.labels.begin(), u.labels.end(),
                             [&](const auto& l) { return l.first == label; });
      if (it == u.labels.end()) {
        u.labels.emplace_back(label, 1);
      } else {
        it->second++;
      }
    }
  }
  std::vector<double> fractions;
  for (const SplitShare& share : plan_->shares) {
    fractions.push_back(share.fraction);
  }
  // Dealt in byte order of their least images' names, and the labels
  // numbered in byte order, so that the lists do not depend on the order in
  // which a directory lists the entries.
  std::vector<std::string_view> first_name(units.size());
  for (uint32_t i = 0; i < images(); i++) {
    if (!copied_[i]) continue;
    std::string_view& first = first_name[unit_of[i]];
    // An empty view means that no name has been taken yet.
    if (first.empty() || name(i) < first) first = name(i);
  }
  std::vector<uint32_t> order(units.size());
  for (uint32_t u = 0; u < order.size(); u++) order[u] = u;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return first_name[a] < first_name[b];
  });
  // The map is walked in byte order, so the rank is the label's place in that order. If "dog" was
  // seen first and "cat" second, label_rank is {1, 0}.
  std::vector<uint32_t> label_rank(label_ids.size());
  uint32_t rank = 0;
  for (const auto& [label, id] : label_ids) label_rank[id] = rank++;
  std::vector<SplitUnit> ordered;
  for (uint32_t u : order) {
    SplitUnit unit = units[u];
    for (auto& [label, images] : unit.labels) label = label_rank[label];
    // The new numbers change the order of the pairs, which so far followed the images' order.
    std::sort(unit.labels.begin(), unit.labels.end());
    ordered.push_back(std::move(unit));
  }
  const std::vector<uint32_t> dealt_in_order = assign_splits(
      ordered, static_cast<uint32_t>(label_ids.size()), fractions, plan_->seed);
  // Undoes the ordering. With order {2, 0, 1} and splits {0, 1, 0} dealt in that order, units 0, 1
  // and 2 get splits 1, 0 and 0.
  std::vector<uint32_t> dealt(units.size());
  for (uint32_t k = 0; k < order.size(); k++) {
    dealt[order[k]] = dealt_in_order[k];
  }
  const size_t n = fractions.size();
  split_ = SplitResult();
  split_.stems.resize(n);
  split_.images.resize(n);
  for (const SplitShare& share : plan_->shares) {
    split_.table.columns.push_back(share.name);
  }
  split_.table.images.assign(n, 0);
  // Walks the images, not the units, so that each split's lists keep the entries' order.
  for (uint32_t i = 0; i < images(); i++) {
    if (!copied_[i]) continue;
    const uint32_t split = dealt[unit_of[i]];
    split_.stems[split].push_back(stems_[i]);
    split_.images[split].emplace_back(name(i));
    split_.table.images[split]++;
    const std::vector<LabelledBox> objects = objects_of(i);
    std::vector<std::string_view> held;
    for (const LabelledBox& object : objects) held.push_back(object.label);
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    for (std::string_view label : held) {
      auto [at, added] = split_.table.labels.try_emplace(
          std::string(label), std::vector<uint64_t>(n, 0));
      at->second[split]++;
    }
  }
}

// Without splits leaks_ is empty, so splits_ is not dereferenced when it is null.
std::string DuplicatesFollower::leak_notes() const {
  std::string notes;
  for (const LeakKind& kind : leaks_) {
    notes += "annosift: note: " + leak_note(kind, splits_->names) + "\n";
  }
  return notes;
}

// An image in both an exact and a near group counts under each kind, so the two image counts can
// overlap.
void DuplicatesFollower::count(RunCounters* counters) const {
  counters->duplicates_searched =
      search_.kind == DuplicateSearch::Kind::kNear ? 2 : 1;
  counters->exact_duplicate_groups = counters->exact_duplicate_images = 0;
  counters->near_duplicate_groups = counters->near_duplicate_images = 0;
  for (const DuplicateGroup& group : groups_) {
    (group.exact ? counters->exact_duplicate_groups
                 : counters->near_duplicate_groups)++;
    (group.exact ? counters->exact_duplicate_images
                 : counters->near_duplicate_images) += group.images.size();
  }
  counters->leaking_images = 0;
  for (const LeakKind& kind : leaks_) counters->leaking_images += kind.images;
}

std::string format_duplicates_line(const std::vector<DuplicateGroup>& groups,
                                   DuplicateSearch search) {
  // `!group.exact` picks the row: 0 for exact groups, 1 for near ones.
  uint64_t counts[2][2] = {};  // [near][groups, images]
  for (const DuplicateGroup& group : groups) {
    counts[!group.exact][0]++;
    counts[!group.exact][1] += group.images.size();
  }
  auto part = [&](int near) {
    const uint64_t g = counts[near][0], n = counts[near][1];
    return std::to_string(g) + (g == 1 ? " group of " : " groups of ") +
           (near ? "near" : "exact") + " copies (" + std::to_string(n) +
           (n == 1 ? " image)" : " images)");
  };
  std::string line = "duplicate images: " + part(0);
  if (search.kind == DuplicateSearch::Kind::kNear) line += ", " + part(1);
  return line + "\n";
}

}  // namespace annosift
