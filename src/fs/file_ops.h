#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "fs/disk.h"

namespace annosift {

// True when `path` names any existing object (file, directory, ...),
// following symbolic links. A path that cannot be queried, and a dangling
// link, count as absent.
bool path_exists(Disk& disk, const std::string& path);

// The permission bits of `st_mode` that a copy takes over: all of them,
// sticky included, except set-user-ID and set-group-ID, so that a copy made
// by a privileged user never grants that user's rights.
mode_t copyable_permissions(mode_t st_mode);

// Creates directory `path` with every missing parent. A directory that
// appears meanwhile (another process) is no failure. Fails (kIoError,
// naming the directory that could not be made) at the first ancestor that
// cannot be made; the ancestors made before it stay. When `made` is given,
// the path of each directory this call made is appended to it, from the
// top, also on failure: those whose names a flush must make durable.
Status make_dirs(Disk& disk, const std::string& path,
                 std::vector<std::string>* made = nullptr);

// Creates directory `name` in directory `dir_fd` (or AT_FDCWD) unless
// something already stands there: any kind of object, following a symbolic
// link. A directory that appears meanwhile is no failure. A failure names
// `path`; nothing is created then.
Status ensure_dir_at(Disk& disk, int dir_fd, const std::string& name,
                     const std::string& path);

// Opens the regular file `path` for reading, without ever blocking on a
// FIFO or device, retrying an interrupted open. On success `*fd` is open
// (the caller closes it) and `*st` describes it. Fails with kIoError when
// the file cannot be opened or queried, and with "not a regular file" for
// anything else; no descriptor is left open then and `*fd` is untouched.
Status open_regular_file(Disk& disk, const std::string& path, int* fd,
                         struct stat* st);

// Fails (kRefused, "changed while it was being <doing>") when the file
// open as `fd` no longer has the size and the change time that `before`
// (its fstat before it was read) gave it, as archivers tell a file that
// changed under them: a write, a truncation or a change of its bits all
// move the change time, which no program can set back. Fails with
// kIoError naming `path` when the file cannot be queried.
Status check_unchanged(Disk& disk, int fd, const struct stat& before,
                       const std::string& path, const char* doing);

// The most one read asks for, however large the buffer.
constexpr size_t kMaxReadBytes = 64 * 1024;

// Reads up to `size` bytes into `buf`, in reads of at most kMaxReadBytes,
// continuing short reads and retrying interrupted ones; `*got` is less than
// `size` only at the end of the file. On failure (kIoError naming `path`)
// the content of `buf` and `*got` are unspecified, and the offset of `fd`
// is wherever the reads left it.
Status read_fully(Disk& disk, int fd, const std::string& path, char* buf,
                  size_t size, size_t* got);

// Writes all of `data`, continuing short writes and retrying interrupted
// ones; a write that moves nothing fails with EIO. On failure (kIoError
// naming `path`) a prefix of `data` may have been written.
Status write_fully(Disk& disk, int fd, const std::string& path,
                   std::string_view data);

// True when an O_TMPFILE open failed with `err` because the file system or
// the kernel cannot make unnamed files.
bool tmpfile_unsupported(int err);

// True when the directory open as `dir_fd` (O_PATH will do) is known to
// hold every name exactly as given: on a file system that compares names
// byte for byte (ext2/3/4, XFS, Btrfs, tmpfs, F2FS) and not marked
// case-insensitive. False when two different names might stand for one
// file there, or when that cannot be told (a failed call).
bool names_are_exact(Disk& disk, int dir_fd);

// The path under /proc through which open descriptor `fd` can be reopened
// or linked into a directory.
std::string proc_fd_path(int fd);

// Links the file open at `fd` (one made unnamed, O_TMPFILE) into the
// directory open at `dir_fd` as `name`, never replacing what stands
// there: by its descriptor where the process may (AT_EMPTY_PATH; Linux
// asks for CAP_DAC_READ_SEARCH), which spares the kernel the lookup of a
// path under /proc, else through proc_fd_path(). Returns 0, or -1 with
// errno as linkat() sets it (EEXIST where the name is taken).
int link_open_file(Disk& disk, int fd, int dir_fd, const char* name);

// Copies everything from `in_fd` (at its current offset) to `out_fd`, with
// the kernel's in-place copy where the file systems allow it and plain
// reads and writes elsewhere. Errors name `in_path` for reading and
// `out_path` for writing (and for an in-place copy that fails midway); on
// failure `out_fd` holds part of the content and the offsets of both
// descriptors are unspecified.
Status copy_contents(Disk& disk, int in_fd, const std::string& in_path,
                     int out_fd, const std::string& out_path);

// Flushes directory `name` (relative to directory descriptor `dir_fd`, or
// AT_FDCWD; "." for the directory itself) to disk with fsync, so that the
// names made in it survive a power cut. Errors name `path`.
Status sync_directory(Disk& disk, int dir_fd, const char* name,
                      const std::string& path);

// True when the file `st` describes holds fewer allocated blocks than its
// size needs: it has holes (or is compressed), and copy_data_extents()
// keeps them.
bool has_holes(const struct stat& st);

// Copies regular file `in_fd` to the empty file `out_fd` as copy_contents()
// does, but only its data extents (SEEK_DATA, SEEK_HOLE), so that a hole in
// the input stays a hole in the copy; the copy gets the input's size, or,
// when reading ends before that size (a file that claims more than it
// holds), exactly the bytes that could be read. Where the file system
// cannot tell holes, the whole file is copied. Both offsets
// are left wherever the copy ends. On failure `out_fd` holds part of the
// copy.
Status copy_data_extents(Disk& disk, int in_fd, const std::string& in_path,
                         int out_fd, const std::string& out_path);

}  // namespace annosift
