#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"
#include "output/staging_dir.h"

namespace annosift {

// The whole output of a run with --replace: built in a staging directory
// ".annosift-replace-<64 random bits>" of the output root, as if that were
// the root (the annotations, the images, the split lists, the export), and
// handed over by renames once the run has gone through (HandOver): each
// name takes the place of what stands at it in the output root, and what
// stood there waits in the staging directory until settle(), which
// removes it once the run has ended well, or puts it back when the run
// fails after all. The staging directory is registered for the
// signal-time cleanup, and the hand-over taken back before it, so a
// signal that ends the process leaves the earlier output as it was.
class Replacement {
 public:
  Replacement(Disk& disk, std::string out_dir)
      : disk_(disk),
        out_dir_(std::move(out_dir)),
        root_(disk),
        staging_(disk, root_, out_dir_) {}
  // The staging directory's destructor takes back what is handed over and
  // not settled, and removes the directory with what it holds.
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Opens the output root (which must exist) and makes the staging
  // directory in it. A failure names the output root or the staging
  // directory; nothing stays made.
  Status start();
  // The output root, and the staging directory's name in it.
  const DirHandle& root() const { return root_; }
  const std::string& staging_name() const { return staging_.name(); }

  // Hands `names` over from the staging directory, the one after the
  // other: each that the staging directory holds takes the place of what
  // stands at it, each it does not hold clears that away. With `sync`,
  // the output root is flushed to disk after. On failure what was handed
  // over is taken back.
  Status hand_over(const std::vector<std::string>& names, bool sync);
  // After hand_over(): puts the earlier names back; this run's go back
  // into the staging directory. A failure names what could not be put
  // back.
  Status take_back() { return staging_.take_back(); }
  // Ends the replacement once the run's end is known: with `keep`, what
  // stood before is removed, else it is put back (take_back(), if not done
  // yet); then the staging directory goes. A failure is told (what could
  // not be put back, or removed).
  Status settle(bool keep) { return staging_.settle(keep); }

 private:
  Disk& disk_;
  const std::string out_dir_;
  DirHandle root_;
  StagingDir staging_;  // after root_, which it names
};

// What an earlier run left in the output root's directory `dir` (`path`):
// the files in it, the run's own temporaries (".annosift-*") left out; 0
// when it cannot be listed.
uint64_t count_earlier_files(Disk& disk, const DirHandle& dir);

// The note for a run without --replace into an output root whose
// "Annotations" and "JPEGImages" held `before` files each (`paths` them)
// and hold `after` now, of which the run wrote `written` to each: "" when
// nothing of an earlier run is left, else one line, e.g. "annosift: note:
// out/Annotations held 364 files before this run; 163 this run did not
// write are still there (see --replace)".
std::string earlier_files_note(const std::string (&paths)[2],
                               const uint64_t (&before)[2],
                               const uint64_t (&after)[2], uint64_t written);

}  // namespace annosift
