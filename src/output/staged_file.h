#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"

namespace annosift {

// An output file that appears whole or not at all. It is written unnamed in
// its directory (O_TMPFILE), or, where the file system cannot do that, under
// a temporary name starting with ".annosift-"; place() then puts it in
// under its final name, replacing whatever file or symbolic link stands
// there (never writing through it): an unnamed file is linked in at once
// where the name is free, and otherwise first linked under a temporary name
// and renamed over what stands there. Every call is made through the handle
// of its directory, so a change to the directory's path meanwhile cannot
// send the file anywhere else. A temporary name holds 64 random bits,
// and another is tried when it is taken, so that leftovers of a killed run
// never get in the way. A staged file that is neither placed nor placed
// ahead leaves nothing behind: the destructor discards it, and a temporary
// name is also removed when a signal ends the process (see
// install_temporary_cleanup()).
class StagedFile {
 public:
  explicit StagedFile(Disk& disk) : disk_(disk) {}
  ~StagedFile() { discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Starts a new file in directory `dir`, to be placed there under `name`;
  // `final_path` names it in messages. `dir` must stay open until the file
  // is placed or discarded; one that could not be opened makes this fail
  // with its cause. `mode` gives the permission bits; with
  // `keep_existing_mode`, a regular file that already stands at the final
  // name passes its own bits on instead, as writing the file in place
  // would.
  Status create(const DirHandle& dir, const std::string& name,
                const std::string& final_path, mode_t mode,
                bool keep_existing_mode);

  int fd() const { return fd_; }
  const std::string& final_path() const { return final_path_; }

  Status write(std::string_view data);

  // With `on`, place() first flushes the file's data to disk (fdatasync),
  // so that once its name appears the data is there too.
  void set_sync(bool on) { sync_ = on; }

  // Flushes the data written so far to disk now, for a file that is
  // complete before its turn to be placed, so that placing it need not wait
  // for the disk. place() does not flush it again unless write() is called
  // meanwhile; call flush() again after writing through fd().
  Status flush();

  // Where a staged file stands. Each call below says which states it
  // moves between; the pipeline alone decides which are taken.
  //
  //   kEmpty       nothing is staged: before create(), and after place(),
  //                confirm(), withdraw() or discard() (what was placed or
  //                confirmed stays in place, and the object forgets it).
  //   kStaged      written, unnamed or under a temporary name: invisible
  //                but for the temporary name.
  //   kPlacedAhead linked in at its final name ahead of its turn, by
  //                place_if_absent(): visible, but still to be confirmed
  //                in its turn, or taken back by withdraw().
  enum class State { kEmpty, kStaged, kPlacedAhead };
  State state() const { return state_; }

  // kStaged -> kEmpty. Puts the complete file in place under its final
  // name, after checking that closing it reports no error (a failed close
  // can mean lost writes); on any failure nothing is replaced and the file
  // stays kStaged. When `copy_of` is given, the file is a copy of that
  // source: placing fails (kRefused), before anything is replaced, with "is
  // the same file as <source>" if the source itself stands at the final
  // name.
  struct Source {
    const struct stat* st;
    std::string_view path;
  };
  Status place(const Source* copy_of = nullptr);

  // kStaged -> kPlacedAhead, or no change. Puts the complete file in place
  // at final_path() only if no name stands there yet: by one link, which
  // never replaces anything, so that it may be done ahead of the file's
  // turn and on any thread. Returns true when the file is in place.
  // Returns false, changing nothing, when something stands at final_path(),
  // when the file has a temporary name or is still to be flushed
  // (set_sync()), or when the close check or the link fails in any other
  // way: place() then does the whole job in the file's turn, and meets the
  // failure again if it lasts (the close check keeps its first answer).
  // True, changing nothing, for a file already kPlacedAhead.
  bool place_if_absent();

  // kPlacedAhead -> kEmpty: the file placed ahead stays, for good.
  void confirm();

  // kPlacedAhead -> kEmpty: takes back the file that place_if_absent() put
  // in place: removes the name, unless it is known to hold another file by
  // now, and discards the file. Returns false when the name could not be
  // removed (it then stays). In any other state does nothing and returns
  // true.
  bool withdraw();

  // kStaged or kPlacedAhead -> kEmpty: removes the unplaced file. A file
  // that place_if_absent() put in place stays there.
  void discard();

  // Use only named temporaries (for tests of that path).
  static void force_named_temporaries_for_testing(bool on);
  // Whether that is asked, for other unnamed files that follow the switch.
  static bool named_temporaries_forced();

 private:
  Status check_written();
  // Creates a temporary under a fresh random name in dir_fd_ through `make`
  // (see create_registered_temporary), trying other names while one is
  // taken. On failure no name is set and the Status names final_path_.
  Status create_temporary(const std::function<int()>& make, int* made);
  void forget_temporary();
  void close_fd();

  Disk& disk_;
  int fd_ = -1;
  int dir_fd_ = -1;
  std::string name_;
  std::string final_path_;
  std::string temp_name_;  // set while a named temporary exists
  int temp_slot_ = -1;     // its entry in the signal-time cleanup list
  bool keep_existing_mode_ = false;
  bool sync_ = false;
  State state_ = State::kEmpty;
  bool flushed_ = false;          // nothing written since the last flush()
  bool written_checked_ = false;  // check_written() has answered
  Status written_;                // and this is its answer
};

}  // namespace annosift
