#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/run_counters.h"
#include "duplicates/conflicts.h"
#include "duplicates/exact_hash.h"
#include "duplicates/leaks.h"
#include "duplicates/split.h"
#include "fs/disk.h"
#include "image_sets/image_sets.h"
#include "output/report_file.h"
#include "picture/run_picture.h"
#include "run/follower.h"
#include "run/image_hashes.h"

namespace annosift {

// A group of images that are copies of one another, their names in the
// entries' order.
struct DuplicateGroup {
  bool exact = true;  // the same bytes; else the same picture
  std::vector<std::string> images;
  int distance = 0;   // the most bits two of the group's hashes differ by
  Conflict conflict;  // exact copies only: what their annotations disagree on
};

// What the run knows of each image of a group, in the group's order: the
// labels of its annotation's cleaned objects (labels_text()), and given the
// dataset's splits, the split lists it is in, by name, ", " between them
// ("train, trainval"; "" without splits), and whether it leaks
// (find_leaks()).
struct GroupImages {
  std::vector<std::string> labels;
  std::vector<std::string> splits;
  std::vector<bool> leaking;
};

// The labels of `objects`, each once in byte order with how many there
// are past one: "cat, dog ×2"; "(no label)" for objects without one;
// "" for none.
std::string labels_text(const std::vector<LabelledBox>& objects);

// New split lists dealt out of the images a run copied (--split).
struct SplitResult {
  // Per split of the plan, in its order: the stems and the image file
  // names dealt to it, in the entries' order.
  std::vector<std::vector<std::string>> stems;
  std::vector<std::vector<std::string>> images;
  LabelTable table;  // the labels per split
};

// The follower that finds duplicate images: on the workers, it reads each
// paired image from `jpg_in_dir` and hashes it (the exact hash, and for
// near copies the perceptual hash of its picture; of the bytes and the
// hash the decode check left in the entry's view, where it did), keeping
// the cleaned sample's objects; at the end it groups the hashes (on `threads`
// threads), keeps the groups in the order of their first image, and
// appends a duplicate_images record of each to `report` (when not null).
// An image that cannot be read fails its entry as the image's fault; one
// whose picture cannot be decoded is in exact groups only. Given the
// dataset's `splits` (which must outlive it), it finds the leaks of the
// groups across them (find_leaks(), exact and near groups together) and
// appends a leak record of each kind after the groups.
class DuplicatesFollower : public Follower {
 public:
  DuplicatesFollower(Disk& disk, std::string jpg_in_dir, DuplicateSearch search,
                     int threads, ReportFile* report,
                     const SplitMembership* splits = nullptr)
      : disk_(disk),
        jpg_in_dir_(std::move(jpg_in_dir)),
        search_(search),
        threads_(threads),
        report_(report),
        splits_(splits) {}

  // The images' hashes made ahead of the entries (hash_images_ahead()),
  // which must outlive the follower: an entry's image hashed there is not
  // read again.
  void use_hashes_ahead(const std::vector<ImageHashes>* hashes) {
    ahead_ = hashes;
  }

  // Before the first entry (--split): at finish(), deals the images the
  // run copied out to the splits of `plan`, each group of copies whole
  // (exact and near groups together) and the labels in proportion
  // (assign_splits()).
  void plan_split(SplitPlan plan) { plan_ = std::move(plan); }

  std::unique_ptr<Notes> new_notes() const override;
  Status note(const EntryView& entry, const Sample& cleaned,
              Notes* notes) const override;
  Status follow(const EntryView& entry, const Notes* notes) override;
  Status finish() override;

  // After finish(): the groups found, exact ones and near ones, each in
  // the order of its first image.
  const std::vector<DuplicateGroup>& groups() const { return groups_; }
  // After finish(): one per group of groups(), in its order.
  const std::vector<GroupImages>& group_images() const { return group_images_; }
  // After finish(): the kinds of leak across the splits, in leak_order().
  const std::vector<LeakKind>& leaks() const { return leaks_; }
  // After finish(): the notes that tell the leaks, one line per kind
  // ("annosift: note: 8 images of val and test have a copy in train\n").
  std::string leak_notes() const;
  // After finish(): the images with copies that hold each label, by kind:
  // exact copies, near copies (when looked for), leaking (with the
  // splits), dropped (when any was, --dedupe-images).
  const LabelTable& copies() const { return copies_; }
  // After finish(), with a plan: the splits dealt.
  const SplitResult& split() const { return split_; }
  // After finish(): sets the duplicate counts of *counters (run_counters.h).
  void count(RunCounters* counters) const;

 private:
  // Sets group_images_ for the groups of the images at `members`, given
  // whether each image leaks (with splits_).
  void tell_images(const std::vector<std::vector<uint32_t>>& members,
                   const std::vector<bool>& leaking);

  // Sets copies_ from the groups' images (`members`, by group) and which
  // images leak.
  void count_copies(const std::vector<std::vector<uint32_t>>& members,
                    const std::vector<bool>& leaking);
  // Sets split_ from the images followed, grouped as `joined`.
  void deal_splits(const Groups& joined);

  Disk& disk_;
  const std::string jpg_in_dir_;
  const DuplicateSearch search_;
  const int threads_;
  ReportFile* const report_;
  const SplitMembership* const splits_;
  const std::vector<ImageHashes>* ahead_ = nullptr;
  // An object kept for the conflicts: its box and its label's number.
  struct PackedObject {
    double box[4];
    uint32_t label;
  };
  uint32_t images() const { return static_cast<uint32_t>(exact_.size()); }
  // The name and the objects of image `i` (0-based, in the entries' order).
  std::string_view name(uint32_t i) const;
  std::vector<LabelledBox> objects_of(uint32_t i) const;

  // Per image followed, in the entries' order, packed (41 bytes beside
  // its name's and 40 an object): its name's bytes, where they start in
  // name_bytes_; its hashes; where its objects start in objects_.
  std::string name_bytes_;
  std::vector<uint64_t> name_starts_;
  std::optional<SplitPlan> plan_;
  std::vector<ExactHash> exact_;
  std::vector<uint64_t> perceptual_;
  std::vector<bool> pictured_;  // whether the perceptual hash was taken
  std::vector<uint64_t> object_starts_;
  std::vector<PackedObject> objects_;
  std::vector<std::string> labels_;  // by number
  std::unordered_map<std::string, uint32_t> label_numbers_;
  std::vector<ImageSplits> in_splits_;  // with splits_
  std::vector<std::string> stems_;      // with plan_
  std::vector<bool> copied_;            // with plan_
  SplitResult split_;
  std::vector<bool> dropped_;  // as a copy (--dedupe-images)
  LabelTable copies_;
  std::vector<DuplicateGroup> groups_;
  std::vector<GroupImages> group_images_;
  std::vector<LeakKind> leaks_;
};

// The line after the summary that counts the groups:
// "duplicate images: 2 groups of exact copies (5 images), 1 group of near
// copies (4 images)\n"; the near part only when the search was for near
// copies.
std::string format_duplicates_line(const std::vector<DuplicateGroup>& groups,
                                   DuplicateSearch search);

}  // namespace annosift
