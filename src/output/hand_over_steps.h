#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

// The steps of handing one name over from a staging directory into the
// directory it is meant for, written once for two callers: the run, which
// makes its calls through a Disk, and the signal handler, which makes them
// directly. `Calls` has exists(dir_fd, name) (1 when something stands
// there, 0 when nothing does, -1 with errno when that cannot be told) and
// rename(from_fd, from, to_fd, to) (0 or -1 with errno), and nothing else
// may be used here, so that the handler's copy only makes calls that are
// safe in it.
//
// Name N goes in by at most two renames: what stands at N in the target
// (an earlier run's) goes aside into the staging directory under
// "earlier-N" first, then the staging directory's N (when the run has one)
// takes its place. Every state between the steps can be told from the
// names alone, so taking back, from any point, needs no record of how far
// the hand-over got.

namespace annosift::hand_over_steps {

// Room for the staging name of a handed-over name and its prefix.
constexpr int kMaxName = 64;
constexpr char kEarlierPrefix[] = "earlier-";

// "earlier-<name>" in `out` (kMaxName bytes); false when it does not fit.
inline bool earlier_name(const char* name, char* out) {
  int k = 0;
  for (const char* p = kEarlierPrefix; *p != '\0'; ++p) out[k++] = *p;
  for (const char* p = name; *p != '\0'; ++p) {
    if (k + 1 >= kMaxName) return false;
    out[k++] = *p;
  }
  out[k] = '\0';
  return true;
}

// Moves `name` in: what stands at it in `to_fd` aside into `staging_fd`,
// then, when `is_new`, the staging directory's `name` in; `*set_aside`
// tells whether something went aside. Returns 0, or -1 with errno of the
// step that failed (what was done before it stays, for take_back()).
template <typename Calls>
int place(Calls& calls, int to_fd, int staging_fd, const char* name,
          bool is_new, bool* set_aside) {
  *set_aside = false;
  char earlier[kMaxName];
  if (!earlier_name(name, earlier)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int earlier_stands = calls.exists(to_fd, name);
  if (earlier_stands < 0 ||
      (earlier_stands > 0 &&
       calls.rename(to_fd, name, staging_fd, earlier) != 0)) {
    return -1;
  }
  *set_aside = earlier_stands > 0;
  if (is_new && calls.rename(staging_fd, name, to_fd, name) != 0) return -1;
  return 0;
}

// Undoes place() of `name`, from wherever it got: this run's file or
// directory goes back into the staging directory (it is the one standing
// at `name` exactly when the staging directory no longer holds it), then
// the earlier one back to `name`. Returns 0, or -1 with errno of the step
// that failed.
template <typename Calls>
int take_back(Calls& calls, int to_fd, int staging_fd, const char* name,
              bool is_new) {
  char earlier[kMaxName];
  if (!earlier_name(name, earlier)) return 0;  // place() moved nothing
  if (is_new) {
    const int staged = calls.exists(staging_fd, name);
    const int placed = staged == 0 ? calls.exists(to_fd, name) : 0;
    if (staged < 0 || placed < 0 ||
        (placed > 0 && calls.rename(to_fd, name, staging_fd, name) != 0)) {
      return -1;
    }
  }
  const int aside = calls.exists(staging_fd, earlier);
  const int taken = aside > 0 ? calls.exists(to_fd, name) : 1;
  if (aside < 0 || taken < 0 ||
      (taken == 0 && calls.rename(staging_fd, earlier, to_fd, name) != 0)) {
    return -1;
  }
  return 0;
}

}  // namespace annosift::hand_over_steps
