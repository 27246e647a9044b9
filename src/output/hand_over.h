#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"
#include "output/temporary_registry.h"

namespace annosift {

// Removes directory `name` in `dir_fd` with everything in it (no symbolic
// link is followed), or the file or link that stands there; `path` names
// it in messages. Nothing standing there is no failure.
Status remove_tree_at(Disk& disk, int dir_fd, const std::string& name,
                      const std::string& path);

// Puts what a run built in a staging directory in place of what stands at
// the same names in the directory it is meant for (an earlier run's),
// once the run has gone through, and takes it back again should the run
// still fail: renames only, never a copy. Until keep() or take_back(),
// what stood at the names waits in the staging directory (as
// "earlier-<name>"), and a signal that ends the process takes the
// hand-over back first (see register_hand_over()), so that whatever ends
// the run, either the earlier names stand as they were or this run's do,
// each of them whole. (The names go in one after another: for a moment
// some are this run's and some the earlier ones; only that moment's end
// is ever left.)
class HandOver {
 public:
  // `to` is the directory the names go into, `staging` the one that holds
  // this run's; both stay open while the hand-over lives.
  HandOver(Disk& disk, const DirHandle& to, const DirHandle& staging)
      : disk_(disk), to_(to), staging_(staging) {}
  // Takes back what was placed and neither kept nor taken back.
  ~HandOver();
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  // Before place(): `name` is handed over, in the order added; with
  // `is_new` the staging directory holds this run's, else what stands at
  // it is only cleared away (kept aside as the others until keep()).
  void add(std::string name, bool is_new);

  // With `on`, place() and take_back() flush `to` and the staging directory
  // to disk after moving names.
  void set_sync(bool on) { sync_ = on; }

  // Registers the hand-over for the signal-time take-back, then moves each
  // name in. On failure (told for the name that failed) takes back what it
  // moved: the earlier names stand as they were.
  Status place();

  // After place(): removes the earlier names set aside. This run's stay
  // whatever happens; a failure (told) leaves what could not be removed
  // in the staging directory, for its owner to remove with it.
  Status keep();

  // After place(): puts the earlier names back and this run's back into
  // the staging directory. A failure is told, naming what could not be
  // put back, and what could be put back is.
  Status take_back();

 private:
  void unregister();

  Disk& disk_;
  const DirHandle& to_;
  const DirHandle& staging_;
  std::vector<HandedName> names_;
  std::vector<std::string> set_aside_;  // the earlier names place() moved
  bool sync_ = false;
  bool placed_ = false;
  int slot_ = -1;
};

}  // namespace annosift
