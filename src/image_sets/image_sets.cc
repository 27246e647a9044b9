/*
 * Finds the split lists of a dataset, <root>/ImageSets/<dir>/<name>.txt, and writes copies that
 * keep the lines whose first field is a given stem; it also writes new lists and reads which
 * splits a stem belongs to. find_image_sets comes first: it fills the ImageSets that the room
 * check, the carrying and the membership reading work from, together with the guard that keeps
 * output directories apart from the input's. Both writers stage every file before placing the
 * first, so a failure to read or write a list comes before any is placed. The price is an open
 * descriptor per list, which check_room_for_lists weighs against the process limit beforehand.
 */
#include "image_sets/image_sets.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "base/layout.h"
#include "fs/dir_handle.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "output/staged_file.h"

namespace annosift {
namespace {

constexpr std::string_view kListSuffix = ".txt";

// Descriptors that carrying the lists takes beyond one per list and one per
// directory of them: ImageSets itself and the list being read, and what a
// run holds beside them (its three output directories, the report and its
// directory, the listing, a copy of the report kept for its end), with
// room to spare.
constexpr uint64_t kCarryOverhead = 16;
// Kept bytes are gathered until there are at least this many, so a filter that keeps few lines
// does not cause a small write after each read.
constexpr size_t kWriteChunk = 64 * 1024;

bool is_list_name(std::string_view name) {
  // Strictly longer, so that a file named just ".txt" is no list and the subtraction cannot wrap.
  // read_split_membership relies on this when it cuts the suffix off.
  return name.size() > kListSuffix.size() &&
         name.substr(name.size() - kListSuffix.size()) == kListSuffix;
}

// The names in directory `dir` in byte order; none when `dir` is missing
// and `missing_is_empty`.
Status sorted_names(Disk& disk, const std::string& dir, bool missing_is_empty,
                    std::vector<std::string>* names) {
  names->clear();
  const int r = disk.ListDir(dir.c_str(), [names](std::string_view name) {
    names->emplace_back(name);
    return true;
  });
  if (r != 0) {
    // errno is saved before clear() and other calls can change it. The names are dropped because
    // the listing may have failed after delivering some.
    const int err = errno;
    names->clear();
    if (err == ENOENT && missing_is_empty) return Status();
    return Status::IoError(dir, err);
  }
  // The order of a directory listing is arbitrary; sorting makes the order of the results and the
  // numbers of the splits the same from run to run.
  std::sort(names->begin(), names->end());
  return Status();
}

// Whether `path` is, following links, of the file type `type` (S_IFDIR,
// S_IFREG). Something that vanished or a dangling link is not; any other
// failure to ask is one.
Status is_of_type(Disk& disk, const std::string& path, mode_t type, bool* is) {
  struct stat st;
  if (disk.Stat(path.c_str(), &st) != 0) {
    *is = false;
    return errno == ENOENT ? Status() : Status::IoError(path, errno);
  }
  *is = (st.st_mode & S_IFMT) == type;
  return Status();
}

// The lists below `sets_dir`, by directory.
Status find_lists(Disk& disk, const std::string& sets_dir,
                  std::vector<ImageSetDir>* found) {
  std::vector<std::string> dirs;
  Status s = sorted_names(disk, sets_dir, /*missing_is_empty=*/true, &dirs);
  if (!s.ok()) return s;
  for (const std::string& dir : dirs) {
    const std::string dir_path = path_join(sets_dir, dir);
    bool is_dir = false;
    s = is_of_type(disk, dir_path, S_IFDIR, &is_dir);
    if (!s.ok()) return s;
    // Files lying directly in `sets_dir` are passed over here, and so is an entry that vanished
    // since the listing.
    if (!is_dir) continue;
    std::vector<std::string> names;
    // This directory was seen a moment ago, so its absence now is a failure and not an empty
    // directory.
    s = sorted_names(disk, dir_path, /*missing_is_empty=*/false, &names);
    if (!s.ok()) return s;
    ImageSetDir entry{dir, {}};
    for (const std::string& name : names) {
      if (!is_list_name(name)) continue;
      bool is_file = false;
      s = is_of_type(disk, path_join(dir_path, name), S_IFREG, &is_file);
      if (!s.ok()) return s;
      if (is_file) entry.lists.push_back(name);
    }
    // A directory without lists is left out, so that no empty counterpart is made in the output.
    if (!entry.lists.empty()) found->push_back(std::move(entry));
  }
  return Status();
}

// Reads the list `in_path` through a filter over `stems`, writing what is
// kept to `staged` when it is given.
Status filter_list(Disk& disk, const std::string& in_path, const StemSet& stems,
                   StagedFile* staged, ImageSetResult* result) {
  int fd = -1;
  struct stat st;
  Status s = open_regular_file(disk, in_path, &fd, &st);
  if (!s.ok()) return s;
  ImageSetFilter filter(stems);
  std::string buf(kMaxReadBytes, '\0');
  std::string kept;
  for (;;) {
    size_t got = 0;
    s = read_fully(disk, fd, in_path, buf.data(), buf.size(), &got);
    if (!s.ok()) break;
    // A short read marks the end. A list of exactly kMaxReadBytes bytes takes two rounds, the
    // second getting 0 bytes.
    const bool end = got < buf.size();
    filter.feed(std::string_view(buf.data(), got), &kept);
    // A last line without a line end is still held in the filter; finish() must add it to `kept`
    // before the final write below.
    if (end) filter.finish(&kept);
    // Without `staged` the list is filtered for its counts alone, and what is kept is thrown away
    // after each round.
    if (staged != nullptr && (end || kept.size() >= kWriteChunk)) {
      s = staged->write(kept);
      kept.clear();
    } else if (staged == nullptr) {
      kept.clear();
    }
    if (!s.ok() || end) break;
  }
  // The loop leaves by break on failure too, so that the descriptor is closed on every way out.
  // The counts are then those of the part read so far.
  disk.Close(fd);
  result->lines = filter.lines();
  result->kept = filter.kept();
  return s;
}

// Makes directory `name` in `parent` where nothing stands yet, opens it
// into `*dir` and checks it against the input's directories, before
// anything is made in it.
Status open_output_dir(Disk& disk, const DirHandle& parent,
                       const std::string& name, const InputGuard& inputs,
                       DirHandle* dir) {
  const std::string path = path_join(parent.path(), name);
  Status s = ensure_dir_at(disk, parent.fd(), name, path);
  if (s.ok() && !dir->open(parent.fd(), name, path)) {
    s = Status::IoError(path, dir->error());
  }
  // The guard is asked about the opened handle, not the path, so the answer holds for the very
  // directory in which the files are then created.
  if (s.ok()) s = inputs.refuse(disk, *dir);
  return s;
}

}  // namespace

Status find_image_sets(Disk& disk, const std::string& in_root,
                       const std::string& out_root, ImageSets* sets) {
  const std::string in_sets = path_join(in_root, kImageSetsDir);
  const std::string out_sets = path_join(out_root, kImageSetsDir);
  sets->dirs.clear();

  Status s = find_lists(disk, in_sets, &sets->dirs);
  // With no lists this returns before the guard is set up, so sets->inputs keeps its old content;
  // carry_image_sets opens no output directory in that case.
  if (!s.ok() || sets->dirs.empty()) return s;

  sets->inputs = InputGuard();
  sets->inputs.add_dir(disk, in_root);
  // Each list directory by itself first, so that a refusal names it.
  for (const ImageSetDir& dir : sets->dirs) {
    sets->inputs.add_dir(disk, path_join(in_sets, dir.name));
  }
  for (const std::string& tree : {path_join(in_root, kAnnotationsDir),
                                  path_join(in_root, kImagesDir), in_sets}) {
    sets->inputs.add_tree(disk, tree);
  }
  std::vector<std::string> out_dirs = {out_sets};
  for (const ImageSetDir& dir : sets->dirs) {
    out_dirs.push_back(path_join(out_sets, dir.name));
  }
  // Refuses early, before anything is written. An output directory that cannot be opened, for
  // instance because it does not exist yet, is passed over; open_output_dir checks it once it is
  // made.
  for (const std::string& out_dir : out_dirs) {
    DirHandle opened(disk);
    if (!opened.open(AT_FDCWD, out_dir, out_dir)) continue;
    s = sets->inputs.refuse(disk, opened);
    if (!s.ok()) return s;
  }
  return Status();
}

Status check_room_for_lists(Disk& disk, const ImageSets& sets,
                            const std::string& in_root) {
  struct rlimit limit;
  // With no limit, or none that can be learned, there is nothing to compare with, and the run goes
  // ahead.
  if (disk.GetFileLimit(&limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return Status();
  }
  uint64_t lists = 0;
  for (const ImageSetDir& dir : sets.dirs) lists += dir.lists.size();
  uint64_t open_now = 0;
  if (disk.ListDir("/proc/self/fd", [&](std::string_view) {
        ++open_now;
        return true;
      }) != 0) {
    open_now = kCarryOverhead;  // cannot tell: a guess on the safe side
  }
  // For example, 60 lists in 3 directories with 10 descriptors open need 60 + 3 + 10 + 16 = 89: a
  // soft limit of 89 is enough, 88 is refused. If the open ones cannot be counted, 16 stands in
  // for the 10, which gives 95.
  const uint64_t needed = lists + sets.dirs.size() + open_now + kCarryOverhead;
  if (needed <= limit.rlim_cur) return Status();
  return Status::IoError(path_join(in_root, kImageSetsDir),
                         std::to_string(lists) + " split lists need " +
                             std::to_string(needed) +
                             " open files at once, more than the limit of " +
                             std::to_string(limit.rlim_cur) + " (ulimit -n)",
                         EMFILE);
}

// Appends to *results in the order of `sets`, one entry per list tried, including the one that
// fails. Without `write` nothing is created and the lists are only counted.
Status carry_image_sets(Disk& disk, const ImageSets& sets,
                        const std::string& in_root, const DirHandle& out_root,
                        const StemSet& stems, bool write, bool sync,
                        std::vector<ImageSetResult>* results) {
  const std::string in_sets = path_join(in_root, kImageSetsDir);
  Status s;
  // Declared before the files staged in them, so that they outlive them.
  DirHandle sets_dir(disk);
  std::vector<std::unique_ptr<DirHandle>> handles;
  std::vector<std::unique_ptr<StagedFile>> staged;
  if (write && !sets.dirs.empty()) {
    // An `out_root` that is not open is reported with its own error, under the path of the
    // directory that was to be made in it.
    s = out_root.fd() < 0
            ? Status::IoError(path_join(out_root.path(), kImageSetsDir),
                              out_root.error())
            : open_output_dir(disk, out_root, kImageSetsDir, sets.inputs,
                              &sets_dir);
    if (!s.ok()) return s;
  }
  for (const ImageSetDir& dir : sets.dirs) {
    const std::string in_dir = path_join(in_sets, dir.name);
    const std::string out_dir = path_join(sets_dir.path(), dir.name);
    if (write) {
      handles.push_back(std::make_unique<DirHandle>(disk));
      s = open_output_dir(disk, sets_dir, dir.name, sets.inputs,
                          handles.back().get());
    }
    // If the output directory could not be opened, `s` keeps this loop from starting and the check
    // after it returns the failure.
    for (size_t k = 0; s.ok() && k < dir.lists.size(); ++k) {
      const std::string& name = dir.lists[k];
      ImageSetResult result;
      result.path = std::string(kImageSetsDir) + "/" + dir.name + "/" + name;
      StagedFile* file = nullptr;
      if (write) {
        // Held by pointer, so that `file` and the handles already in use stay valid while the
        // vectors grow.
        staged.push_back(std::make_unique<StagedFile>(disk));
        file = staged.back().get();
        s = file->create(*handles.back(), name, path_join(out_dir, name), 0666,
                         /*keep_existing_mode=*/true);
      }
      if (s.ok())
        s = filter_list(disk, path_join(in_dir, name), stems, file, &result);
      results->push_back(std::move(result));
    }
    if (!s.ok()) return s;
  }
  // Reached only when every list has been filtered and written. A failure from here on ends the
  // placing, and the lists already placed are not taken back.
  for (const std::unique_ptr<StagedFile>& file : staged) {
    file->set_sync(sync);
    s = file->place();
    if (!s.ok()) return s;
  }
  // Syncing a directory makes the names in it durable, so it has to follow the last place().
  // Without `write` there are no handles and nothing is synced.
  for (size_t k = 0; sync && k < handles.size(); ++k) {
    s = sync_directory(disk, handles[k]->fd(), ".", handles[k]->path());
    if (!s.ok()) return s;
  }
  // The ImageSets directory itself holds the names of those made in it.
  if (sync && !handles.empty()) {
    s = sync_directory(disk, sets_dir.fd(), ".", sets_dir.path());
  }
  return s;
}

Status write_split_lists(Disk& disk, const DirHandle& out_root,
                         const std::string& dir, const InputGuard& inputs,
                         const std::vector<std::string>& names,
                         const std::vector<std::string>& texts, bool sync) {
  // Declared before the files staged in them, so that they outlive them.
  std::vector<std::unique_ptr<DirHandle>> dirs;
  const DirHandle* parent = &out_root;
  // Makes and opens one level per round, each inside the one before: "ImageSets/Main" gives
  // "ImageSets" (0 to 9), then "Main" (10 to 14). An empty `dir` leaves out_root as the parent. A
  // leading or doubled slash would ask for a directory with an empty name, so `dir` must have
  // none.
  for (size_t start = 0; start < dir.size();) {
    const size_t end = std::min(dir.find('/', start), dir.size());
    dirs.push_back(std::make_unique<DirHandle>(disk));
    Status s = open_output_dir(disk, *parent, dir.substr(start, end - start),
                               inputs, dirs.back().get());
    if (!s.ok()) return s;
    parent = dirs.back().get();
    start = end + 1;
  }
  std::vector<std::unique_ptr<StagedFile>> staged;
  // names[k] goes with texts[k], so `texts` must be at least as long as `names`.
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string name = names[k] + ".txt";
    staged.push_back(std::make_unique<StagedFile>(disk));
    StagedFile& file = *staged.back();
    Status s = file.create(*parent, name, path_join(parent->path(), name), 0666,
                           /*keep_existing_mode=*/true);
    if (s.ok()) s = file.write(texts[k]);
    if (!s.ok()) return s;
  }
  for (const std::unique_ptr<StagedFile>& file : staged) {
    file->set_sync(sync);
    Status s = file->place();
    if (!s.ok()) return s;
  }
  return sync ? sync_directory(disk, parent->fd(), ".", parent->path())
              : Status();
}

namespace {

// The same six characters that separate fields for ImageSetFilter, so that both take the same
// first field from a line. Unlike isspace, this does not depend on the locale.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Adds split `split` to the stem of each line of `text`.
void add_split_of_lines(std::string_view text, uint16_t split,
                        SplitMembership* splits) {
  size_t at = 0;
  while (at < text.size()) {
    // "\r\n" ends the line at '\r', and the '\n' then makes an empty line that adds nothing. In "
    // 000012 1\r\n" the line ends at 10, and first = 2 and last = 8 give the stem "000012"; the
    // rest of the line is ignored.
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    size_t first = at;
    while (first < end && is_blank(text[first])) first++;
    size_t last = first;
    while (last < end && !is_blank(text[last])) last++;
    if (last > first) {
      const std::string_view stem = text.substr(first, last - first);
      auto found = splits->of_stem.find(stem);
      if (found == splits->of_stem.end()) {
        found =
            splits->of_stem.emplace(std::string(stem), std::vector<uint16_t>())
                .first;
      }
      // Splits are added one after another with rising numbers, so a repeat within a list can only
      // be the last number. The vector thus stays ascending without duplicates: a stem in split 0
      // and twice in split 2 gets 0, 2.
      if (found->second.empty() || found->second.back() != split) {
        found->second.push_back(split);
      }
    }
    at = end + 1;
  }
}

}  // namespace

// Starts by emptying *splits; on a failure it holds the lists read before.
Status read_split_membership(Disk& disk, const ImageSets& sets,
                             const std::string& in_root,
                             SplitMembership* splits) {
  *splits = SplitMembership();
  const std::string main = "Main";
  for (const ImageSetDir& dir : sets.dirs) {
    if (dir.name != main) continue;
    for (const std::string& list : dir.lists) {
      // Passes over a list such as cat_train.txt but reads train.txt.
      if (list.find('_') != std::string::npos) continue;
      // Split numbers must fit uint16_t: they run from 0 to 65534 at most.
      if (splits->names.size() == UINT16_MAX) break;
      const std::string path = path_join(
          path_join(path_join(in_root, kImageSetsDir), dir.name), list);
      int fd = -1;
      struct stat st;
      Status s = open_regular_file(disk, path, &fd, &st);
      if (!s.ok()) return s;
      // The list is gathered whole before it is split into lines, as a line may straddle two
      // reads.
      std::string text;
      std::string buf(kMaxReadBytes, '\0');
      for (;;) {
        size_t got = 0;
        s = read_fully(disk, fd, path, buf.data(), buf.size(), &got);
        if (!s.ok()) break;
        text.append(buf.data(), got);
        if (got < buf.size()) break;
      }
      disk.Close(fd);
      if (!s.ok()) return s;
      // Taken before the name is added, so that the number is the index of that name in
      // splits->names.
      const uint16_t split = static_cast<uint16_t>(splits->names.size());
      // The 4 is the length of ".txt", with which the lists found by find_image_sets end.
      splits->names.push_back(list.substr(0, list.size() - 4));
      add_split_of_lines(text, split, splits);
    }
  }
  return Status();
}

}  // namespace annosift
