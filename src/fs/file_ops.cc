#include "fs/file_ops.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace annosift {

mode_t copyable_permissions(mode_t st_mode) {
  return st_mode & 07777 & ~(S_ISUID | S_ISGID);
}

bool path_exists(Disk& disk, const std::string& path) {
  struct stat st;
  return disk.Stat(path.c_str(), &st) == 0;
}

namespace {

// ensure_dir_at(), setting `*made` when this call made the directory.
Status ensure_dir_made(Disk& disk, int dir_fd, const std::string& name,
                       const std::string& path, bool* made) {
  *made = false;
  struct stat st;
  if (disk.FstatAt(dir_fd, name.c_str(), &st, 0) == 0) return Status();
  if (disk.MkdirAt(dir_fd, name.c_str(), 0777) == 0) {
    *made = true;
    return Status();
  }
  const int err = errno;
  if (err == EEXIST && disk.FstatAt(dir_fd, name.c_str(), &st, 0) == 0 &&
      S_ISDIR(st.st_mode)) {
    return Status();
  }
  return Status::IoError(path, err);
}

}  // namespace

Status ensure_dir_at(Disk& disk, int dir_fd, const std::string& name,
                     const std::string& path) {
  bool made = false;
  return ensure_dir_made(disk, dir_fd, name, path, &made);
}

Status make_dirs(Disk& disk, const std::string& path,
                 std::vector<std::string>* made) {
  if (path.empty()) return Status::IoError(path, ENOENT);
  // Each ancestor in turn, from the top; once per run, so the few extra
  // existence queries do not matter.
  size_t slash = path.find('/', 1);
  for (;;) {
    const std::string prefix = path.substr(0, slash);
    if (prefix.back() != '/') {
      bool made_it = false;
      Status s = ensure_dir_made(disk, AT_FDCWD, prefix, prefix, &made_it);
      if (made_it && made != nullptr) made->push_back(prefix);
      if (!s.ok()) return s;
    }
    if (slash == std::string::npos) return Status();
    slash = path.find('/', slash + 1);
  }
}

bool tmpfile_unsupported(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

bool names_are_exact(Disk& disk, int dir_fd) {
  struct statfs fs;
  if (disk.Fstatfs(dir_fd, &fs) != 0) return false;
  switch (fs.f_type) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      break;
    default:
      return false;
  }
  // Of these, ext4, F2FS and tmpfs can fold case in a directory marked so.
  unsigned flags = 0;
  if (disk.GetDirFlags(dir_fd, &flags) != 0) {
    // A file system that cannot say cannot mark a directory either.
    return errno == ENOTTY;
  }
  return (flags & FS_CASEFOLD_FL) == 0;
}

std::string proc_fd_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

int link_open_file(Disk& disk, int fd, int dir_fd, const char* name) {
  // Cleared at the first refusal: whether the process may link by
  // descriptor does not change while it runs.
  static std::atomic<bool> by_descriptor{true};
  if (by_descriptor.load(std::memory_order_relaxed)) {
    if (disk.LinkAt(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
    // Without the capability, the kernel answers as if there were no file.
    if (errno != ENOENT) return -1;
    by_descriptor.store(false, std::memory_order_relaxed);
  }
  return disk.LinkAt(AT_FDCWD, proc_fd_path(fd).c_str(), dir_fd, name,
                     AT_SYMLINK_FOLLOW);
}

Status open_regular_file(Disk& disk, const std::string& path, int* fd,
                         struct stat* st) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it has no effect on
  // reads from a regular file.
  int opened;
  do {
    opened = disk.Open(path.c_str(), O_RDONLY | O_NONBLOCK, 0);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return Status::IoError(path, errno);
  if (disk.Fstat(opened, st) != 0) {
    const int err = errno;
    disk.Close(opened);
    return Status::IoError(path, err);
  }
  if (!S_ISREG(st->st_mode)) {
    disk.Close(opened);
    return Status::Refused(path, "not a regular file");
  }
  *fd = opened;
  return Status();
}

Status check_unchanged(Disk& disk, int fd, const struct stat& before,
                       const std::string& path, const char* doing) {
  struct stat after;
  if (disk.Fstat(fd, &after) != 0) return Status::IoError(path, errno);
  if (after.st_size != before.st_size ||
      after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
      after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) {
    return Status::Refused(path,
                           std::string("changed while it was being ") + doing);
  }
  return Status();
}

Status read_fully(Disk& disk, int fd, const std::string& path, char* buf,
                  size_t size, size_t* got) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        disk.Read(fd, buf + done, std::min(size - done, kMaxReadBytes));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::IoError(path, errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  *got = done;
  return Status();
}

Status write_fully(Disk& disk, int fd, const std::string& path,
                   std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = disk.Write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::IoError(path, errno);
    }
    if (n == 0) return Status::IoError(path, EIO);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Status();
}

namespace {

// True when copy_file_range cannot serve this pair of files at all, so that
// plain reads and writes must do the copy.
bool copy_range_unsupported(int err) {
  return err == EXDEV || err == ENOSYS || err == EOPNOTSUPP || err == EINVAL ||
         err == EBADF || err == EPERM;
}

constexpr uint64_t kToTheEnd = UINT64_MAX;

// Copies up to `limit` bytes (fewer only at the end of the file) from the
// current offset of `in_fd` to that of `out_fd` by reading and writing,
// adding to `*copied` the bytes moved.
Status copy_by_reading(Disk& disk, int in_fd, const std::string& in_path,
                       int out_fd, const std::string& out_path, uint64_t limit,
                       uint64_t* copied) {
  // Small enough to stay in the core's cache between the read and the
  // write: with 256 KiB, copying to a tmpfs took a fifth longer.
  thread_local std::vector<char> buffer(64 * 1024);
  while (limit > 0) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(buffer.size(), limit));
    size_t got = 0;
    Status s = read_fully(disk, in_fd, in_path, buffer.data(), want, &got);
    if (!s.ok()) return s;
    s = write_fully(disk, out_fd, out_path,
                    std::string_view(buffer.data(), got));
    if (!s.ok()) return s;
    *copied += got;
    if (got < want) return s;
    limit -= got;
  }
  return Status();
}

// The same with the kernel's in-place copy where the file systems allow
// it.
Status copy_span(Disk& disk, int in_fd, const std::string& in_path, int out_fd,
                 const std::string& out_path, uint64_t limit,
                 uint64_t* copied) {
  constexpr uint64_t kChunk = uint64_t{1} << 30;
  bool copied_any = false;
  while (limit > 0) {
    const ssize_t n = disk.CopyFileRange(
        in_fd, out_fd, static_cast<size_t>(std::min(kChunk, limit)));
    if (n > 0) {
      copied_any = true;
      limit -= static_cast<uint64_t>(n);
      *copied += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return Status();
    if (errno == EINTR) continue;
    if (!copied_any && copy_range_unsupported(errno)) {
      return copy_by_reading(disk, in_fd, in_path, out_fd, out_path, limit,
                             copied);
    }
    return Status::IoError(out_path, errno);
  }
  return Status();
}

bool sets_offsets(Disk& disk, int in_fd, int out_fd, off_t offset) {
  return disk.Lseek(in_fd, offset, SEEK_SET) == offset &&
         disk.Lseek(out_fd, offset, SEEK_SET) == offset;
}

}  // namespace

Status copy_contents(Disk& disk, int in_fd, const std::string& in_path,
                     int out_fd, const std::string& out_path) {
  uint64_t copied = 0;
  return copy_span(disk, in_fd, in_path, out_fd, out_path, kToTheEnd, &copied);
}

Status sync_directory(Disk& disk, int dir_fd, const char* name,
                      const std::string& path) {
  const int fd = disk.OpenAt(dir_fd, name, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return Status::IoError(path, errno);
  Status s;
  if (disk.Fsync(fd) != 0) s = Status::IoError(path, errno);
  disk.Close(fd);
  return s;
}

bool has_holes(const struct stat& st) {
  return S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_blocks) * 512 <
                                    static_cast<uint64_t>(st.st_size);
}

Status copy_data_extents(Disk& disk, int in_fd, const std::string& in_path,
                         int out_fd, const std::string& out_path) {
  off_t pos = 0;
  for (;;) {
    const off_t data = disk.Lseek(in_fd, pos, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole from pos on
    if (data < 0 && pos == 0 && (errno == EINVAL || errno == EOPNOTSUPP)) {
      // The file system cannot tell holes: copy it whole.
      if (!sets_offsets(disk, in_fd, out_fd, 0)) {
        return Status::IoError(in_path, errno);
      }
      return copy_contents(disk, in_fd, in_path, out_fd, out_path);
    }
    if (data < 0) return Status::IoError(in_path, errno);
    const off_t hole = disk.Lseek(in_fd, data, SEEK_HOLE);
    if (hole < 0) return Status::IoError(in_path, errno);
    if (!sets_offsets(disk, in_fd, out_fd, data)) {
      return Status::IoError(out_path, errno);
    }
    const uint64_t span = static_cast<uint64_t>(hole - data);
    uint64_t copied = 0;
    Status s = copy_span(disk, in_fd, in_path, out_fd, out_path, span, &copied);
    if (!s.ok()) return s;
    if (copied < span) {
      // The file ends before the size it claims (a sysfs attribute claims
      // a page and holds a line): the copy is what could be read, as cp
      // makes it, not padded out to that size.
      const off_t end = data + static_cast<off_t>(copied);
      if (disk.Ftruncate(out_fd, end) != 0) {
        return Status::IoError(out_path, errno);
      }
      return Status();
    }
    pos = hole;
  }
  // A hole at the end is made by the size alone.
  const off_t end = disk.Lseek(in_fd, 0, SEEK_END);
  if (end < 0) return Status::IoError(in_path, errno);
  if (disk.Ftruncate(out_fd, end) != 0) return Status::IoError(out_path, errno);
  return Status();
}

}  // namespace annosift
