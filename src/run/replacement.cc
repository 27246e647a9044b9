/*
 * Swaps a finished output in for the earlier one, and words the note on files a run left standing.
 * start() comes before hand_over(), which checks every name first and then gives staging_ the
 * whole list in one call. The two functions on earlier files share no state with the class.
 */
#include "run/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "fs/file_ops.h"
#include "fs/path.h"

namespace annosift {

Status Replacement::start() {
  if (!root_.open(AT_FDCWD, out_dir_, out_dir_)) {
    return Status::IoError(out_dir_, root_.error());
  }
  return staging_.make(".annosift-replace-");
}

Status Replacement::hand_over(const std::vector<std::string>& names,
                              bool sync) {
  std::vector<std::pair<std::string, bool>> handed;
  for (const std::string& name : names) {
    struct stat st;
    // The link itself is looked at, so a dangling one still counts as made.
    const bool made = disk_.FstatAt(staging_.dir().fd(), name.c_str(), &st,
                                    AT_SYMLINK_NOFOLLOW) == 0;
    // Only ENOENT proves a name absent; taking another error for that would clear away the earlier
    // output.
    if (!made && errno != ENOENT) {
      return Status::IoError(path_join(out_dir_, name), errno);
    }
    handed.emplace_back(name, made);
  }
  return staging_.hand_over(handed, sync);
}

uint64_t count_earlier_files(Disk& disk, const DirHandle& dir) {
  if (dir.fd() < 0) return 0;
  uint64_t n = 0;
  const int listed =
      disk.ListDir(proc_fd_path(dir.fd()).c_str(), [&](std::string_view name) {
        if (!name.starts_with(".annosift-")) ++n;
        return true;
      });
  // A listing that fails partway gives 0, not its partial count.
  return listed == 0 ? n : 0;
}

std::string earlier_files_note(const std::string (&paths)[2],
                               const uint64_t (&before)[2],
                               const uint64_t (&after)[2], uint64_t written) {
  std::string held, left;
  for (int k = 0; k < 2; ++k) {
    // Every file the run wrote is there, over an earlier one or not.
    const uint64_t stale = after[k] > written ? after[k] - written : 0;
    // With 364 before, 401 after and 238 written, 163 are stale; a directory empty before is left
    // out.
    if (before[k] == 0 || stale == 0) continue;
    if (!held.empty()) {
      held += " and ";
      left += " and ";
    }
    held += paths[k] + " held " + std::to_string(before[k]) +
            (before[k] == 1 ? " file" : " files");
    left += std::to_string(stale);
  }
  if (held.empty()) return "";
  return "annosift: note: " + held + " before this run; " + left +
         " this run did not write are still there (see --replace)\n";
}

}  // namespace annosift
