#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/removal.h"
#include "base/status.h"
#include "report/report.h"
#include "sample/sample.h"

namespace annosift {

// An entry as a follower sees it.
struct EntryView {
  size_t index = 0;         // 0-based, in listing order
  std::string_view listed;  // the name as listed
  std::string_view stem;    // its stem
  std::string_view image;   // the paired image's file name; "" when none
  EntryOutcome outcome = EntryOutcome::image_missing;
  // Why a skipped entry could not be used; null for any other.
  const Status* error = nullptr;
  // What cleaning did to the objects: null when the annotation was not read
  // (no image) or could not be used.
  const Removals* removals = nullptr;
  // Given to note() alone: the image's bytes where the run read them whole
  // (the decode check), and its perceptual hash (picture_hash.h) where
  // the decode check made it on the way (--find-duplicates=near); null
  // otherwise.
  const std::string* image_bytes = nullptr;
  const uint64_t* perceptual_hash = nullptr;
};

// A part of a run that follows every entry beside the pipeline's own work
// (an export, the statistics of a run). It makes notes of each entry while
// the entry is prepared, on whichever thread prepares it, and takes the
// entries in listing order once they are finished, on the one thread that
// finishes them; so it sees them as a run on one thread does.
class Follower {
 public:
  // What the follower keeps of one entry between the two steps; one per
  // slot of the pipeline, reused from entry to entry.
  class Notes {
   public:
    virtual ~Notes() = default;
  };

  virtual ~Follower() = default;

  virtual std::unique_ptr<Notes> new_notes() const = 0;

  // On a worker, for an entry whose annotation was read and cleaned:
  // `cleaned` is its cleaned sample (gone once this returns). Replaces
  // whatever `*notes` held. A failure fails the entry as its annotation's
  // fault (skipped with --keep-going). Must be safe to call on several
  // threads at once, each with notes of its own.
  virtual Status note(const EntryView& entry, const Sample& cleaned,
                      Notes* notes) const = 0;

  // On the finisher, in listing order, for every entry whose outcome took
  // effect (its files in place, dropped, missing its image, or skipped);
  // `notes` are those note() made of it, or nullptr where it made none (no
  // image, an annotation that could not be used). A failure ends the run.
  virtual Status follow(const EntryView& entry, const Notes* notes) = 0;

  // After the last entry, when the run went through: writes what the
  // follower makes of the whole run. A failure fails the run.
  virtual Status finish() = 0;
};

}  // namespace annosift
