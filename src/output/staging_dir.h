#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"
#include "output/hand_over.h"

namespace annosift {

// A staging directory "<prefix><64 random bits>" of an output root, in
// which an output is built beside what stands in the root and handed over
// by renames once the run has gone through (HandOver): each name takes
// the place of what stands at it in the root, and what stood there waits
// in the staging directory until settle(), which removes it once the run
// has ended well, or puts it back when the run fails after all. The
// directory is registered for the signal-time cleanup while it stands, and
// the hand-over taken back before it, so that a signal that ends the
// process leaves the root as it was.
class StagingDir {
 public:
  // `root` is the output root, named `root_path` in messages; it stays
  // open while this lives.
  StagingDir(Disk& disk, const DirHandle& root, std::string root_path)
      : disk_(disk), root_(root), root_path_(std::move(root_path)) {}
  // Takes back what is handed over and not settled, then remove().
  ~StagingDir();
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;

  // Makes the directory in the root, named `prefix` and a random suffix
  // (a name that stands is tried again). A failure names it; nothing then
  // stays made.
  Status make(std::string_view prefix);
  // Once made: the directory, open, and its name in the root.
  const DirHandle& dir() const { return *dir_; }
  const std::string& name() const { return name_; }

  // Hands `names` over, in order: each (name, made) where `made` says the
  // staging directory holds this run's takes the place of what stands at
  // it in the root; each other clears that away. With `sync`, the
  // directories are flushed to disk after the moves. On failure what was
  // handed over is taken back.
  Status hand_over(const std::vector<std::pair<std::string, bool>>& names,
                   bool sync);
  // After hand_over(): puts the earlier names back, and this run's into
  // the staging directory again. A failure names what could not be put
  // back. Without a hand-over this does nothing.
  Status take_back();
  // Once the run's end is known: with `keep`, what stood before is removed,
  // else it is put back (take_back()); then the directory goes. A failure
  // is told (what could not be put back, or removed).
  Status settle(bool keep);
  // Removes the directory with what it holds, and its registration; a
  // failure names what could not be removed. Without one this does
  // nothing.
  Status remove();

 private:
  Disk& disk_;
  const DirHandle& root_;
  const std::string root_path_;
  std::unique_ptr<DirHandle> dir_;
  std::string name_;  // while it stands
  int slot_ = -1;     // its registration
  std::unique_ptr<HandOver> hand_over_;
};

}  // namespace annosift
