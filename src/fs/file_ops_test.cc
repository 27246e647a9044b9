#include "fs/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fs/forwarding_disk.h"
#include "testing/scratch_dir.h"
#include "testing/system_disk.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

// The test disk (short reads and writes on request), except that calls can
// be scripted to fail: each call of a kind takes the next errno queued for
// it (0: the call is made; for "write 0", any other value makes the write
// move nothing). It also counts the descriptors it opened and has not seen
// closed, and the largest read asked for.
class ScriptedDisk : public TestDisk {
 public:
  void queue(const std::string& call, std::vector<int> errors) {
    script_[call].insert(script_[call].end(), errors.begin(), errors.end());
  }
  int open_descriptors() const { return open_; }
  size_t largest_read() const { return largest_read_; }
  std::vector<std::string> made;  // directories made, in order
  // Runs just before each mkdir, as another process might.
  std::function<void(const std::string&)> before_mkdir;

  int Open(const char* path, int flags, mode_t mode) override {
    if (fails("open")) return -1;
    const int fd = TestDisk::Open(path, flags, mode);
    if (fd >= 0) ++open_;
    return fd;
  }
  int Close(int fd) override {
    --open_;
    return TestDisk::Close(fd);
  }
  int Fstat(int fd, struct stat* st) override {
    return fails("fstat") ? -1 : TestDisk::Fstat(fd, st);
  }
  ssize_t Read(int fd, void* buf, size_t count) override {
    largest_read_ = std::max(largest_read_, count);
    return fails("read") ? -1 : TestDisk::Read(fd, buf, count);
  }
  ssize_t Write(int fd, const void* buf, size_t count) override {
    if (fails("write")) return -1;
    if (fails("write 0")) return 0;
    return TestDisk::Write(fd, buf, count);
  }
  ssize_t CopyFileRange(int fd_in, int fd_out, size_t count) override {
    return fails("copy_file_range")
               ? -1
               : TestDisk::CopyFileRange(fd_in, fd_out, count);
  }
  off_t Lseek(int fd, off_t offset, int whence) override {
    if (whence == SEEK_DATA && fails("lseek data")) return -1;
    return TestDisk::Lseek(fd, offset, whence);
  }
  // "linkat fd" scripts the links by descriptor, "linkat" the others; each
  // link made or tried is kept, by descriptor or by path.
  int LinkAt(int from_dir, const char* from, int to_dir, const char* to,
             int flags) override {
    const bool by_fd = (flags & AT_EMPTY_PATH) != 0;
    links.push_back(by_fd ? "fd" : from);
    if (fails(by_fd ? "linkat fd" : "linkat")) return -1;
    return TestDisk::LinkAt(from_dir, from, to_dir, to, flags);
  }
  std::vector<std::string> links;

  int MkdirAt(int dir_fd, const char* path, mode_t mode) override {
    if (before_mkdir) before_mkdir(path);
    if (fails(std::string("mkdir ") + path)) return -1;
    const int made_it = TestDisk::MkdirAt(dir_fd, path, mode);
    if (made_it == 0) made.push_back(path);
    return made_it;
  }

 private:
  // True when the next queued errno for `call` is a failure (errno set).
  bool fails(const std::string& call) {
    auto it = script_.find(call);
    if (it == script_.end() || it->second.empty()) return false;
    const int err = it->second.front();
    it->second.pop_front();
    if (err == 0) return false;
    errno = err;
    return true;
  }

  std::map<std::string, std::deque<int>> script_;
  int open_ = 0;
  size_t largest_read_ = 0;
};

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(MakeDirs, MakesEveryMissingParentFromTheTop) {
  ScratchDir dir;
  make_dirs_or_die(dir / "a");
  ScriptedDisk disk;
  ASSERT_TRUE(make_dirs(disk, dir / "a/b//c/d/").ok());
  EXPECT_EQ(disk.made, (std::vector<std::string>{dir / "a/b", dir / "a/b//c",
                                                 dir / "a/b//c/d"}));
  EXPECT_TRUE(is_dir(dir / "a/b/c/d"));
  // All there: nothing to make, no failure.
  ScriptedDisk again;
  EXPECT_TRUE(make_dirs(again, dir / "a/b/c/d").ok());
  EXPECT_TRUE(again.made.empty());
}

TEST(MakeDirs, StopsAtTheFirstDirectoryThatCannotBeMade) {
  ScratchDir dir;
  ScriptedDisk disk;
  disk.queue("mkdir " + dir / "x/y", {EACCES});
  const Status s = make_dirs(disk, dir / "x/y/z");
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.error_number(), EACCES);
  EXPECT_EQ(s.path(), dir / "x/y");
  EXPECT_TRUE(is_dir(dir / "x"));  // made before the failure, and kept
  EXPECT_FALSE(is_dir(dir / "x/y"));

  // A file in the way.
  write_file(dir / "file", "");
  const Status through_file = make_dirs(RealDisk(), dir / "file/sub");
  EXPECT_EQ(through_file.error_number(), ENOTDIR);
  EXPECT_EQ(through_file.path(), dir / "file/sub");
  EXPECT_EQ(make_dirs(RealDisk(), "").error_number(), ENOENT);
}

// Another process makes the directory between the query and the mkdir:
// fine when it is a directory, a failure when it is anything else.
TEST(MakeDirs, ADirectoryThatAppearsMeanwhileIsNoFailure) {
  ScratchDir dir;
  ScriptedDisk disk;
  disk.before_mkdir = [&](const std::string& path) {
    if (path == dir / "p") make_dirs_or_die(path);
  };
  EXPECT_TRUE(make_dirs(disk, dir / "p/q").ok());
  EXPECT_TRUE(is_dir(dir / "p/q"));

  ScriptedDisk file_meanwhile;
  file_meanwhile.before_mkdir = [&](const std::string& path) {
    if (path == dir / "f") write_file(path, "");
  };
  const Status s = make_dirs(file_meanwhile, dir / "f/g");
  EXPECT_EQ(s.error_number(), EEXIST);
  EXPECT_EQ(s.path(), dir / "f");
}

TEST(OpenRegularFile, OpensRegularFilesAndRefusesEverythingElse) {
  ScratchDir dir;
  write_file(dir / "file", "12345");
  ASSERT_EQ(::symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "none").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  make_dirs_or_die(dir / "dir");
  struct Case {
    const char* name;
    Status::Code code;
    int err;
  };
  const Case cases[] = {
      {"file", Status::Code::kOk, 0},
      {"link", Status::Code::kOk, 0},
      {"fifo", Status::Code::kRefused, 0},  // and no waiting for a writer
      {"dir", Status::Code::kRefused, 0},
      {"/dev/null", Status::Code::kRefused, 0},
      {"dangling", Status::Code::kIoError, ENOENT},
      {"none", Status::Code::kIoError, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.name[0] == '/' ? c.name : dir / c.name;
    ScriptedDisk disk;
    int fd = -7;
    struct stat st;
    const Status s = open_regular_file(disk, path, &fd, &st);
    EXPECT_EQ(s.code(), c.code) << s.ToString();
    EXPECT_EQ(s.error_number(), c.err);
    if (s.ok()) {
      EXPECT_EQ(st.st_size, 5);
      char buf[8];
      EXPECT_EQ(::read(fd, buf, sizeof buf), 5);
      disk.Close(fd);
    } else {
      EXPECT_EQ(s.ToString(), c.code == Status::Code::kRefused
                                  ? path + ": not a regular file"
                                  : path + ": " + std::strerror(c.err));
      EXPECT_EQ(fd, -7);
    }
    EXPECT_EQ(disk.open_descriptors(), 0);
  }
}

TEST(OpenRegularFile, RetriesAnInterruptedOpenAndClosesAfterAFailedQuery) {
  ScratchDir dir;
  write_file(dir / "file", "x");
  ScriptedDisk interrupted;
  interrupted.queue("open", {EINTR, EINTR});
  int fd = -1;
  struct stat st;
  ASSERT_TRUE(open_regular_file(interrupted, dir / "file", &fd, &st).ok());
  interrupted.Close(fd);

  ScriptedDisk failing_query;
  failing_query.queue("fstat", {EIO});
  const Status s = open_regular_file(failing_query, dir / "file", &fd, &st);
  EXPECT_EQ(s.error_number(), EIO);
  EXPECT_EQ(s.path(), dir / "file");
  EXPECT_EQ(failing_query.open_descriptors(), 0);
}

class ReadWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    content_.resize(3 * kMaxReadBytes + 17);
    for (size_t k = 0; k < content_.size(); ++k) {
      content_[k] = static_cast<char>(k * 13 % 251);
    }
    write_file(dir_ / "in", content_);
  }
  int open_in(Disk& disk) {
    int fd = -1;
    struct stat st;
    EXPECT_TRUE(open_regular_file(disk, dir_ / "in", &fd, &st).ok());
    return fd;
  }
  int open_out(Disk& disk) {
    const int fd =
        disk.Open((dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    return fd;
  }

  ScratchDir dir_;
  std::string content_;
};

// Short and interrupted reads are continued; reads never ask for more than
// kMaxReadBytes; fewer bytes than asked for means the end of the file.
TEST_F(ReadWriteTest, ReadFullyContinuesShortAndInterruptedReads) {
  ScriptedDisk disk;
  disk.set_max_read(1000);
  disk.queue("read", {0, EINTR, 0, 0, EINTR});
  const int fd = open_in(disk);
  std::string got(content_.size() + 100, '\0');
  size_t n = 0;
  ASSERT_TRUE(
      read_fully(disk, fd, dir_ / "in", got.data(), 2 * kMaxReadBytes, &n)
          .ok());
  EXPECT_EQ(n, 2 * kMaxReadBytes);
  size_t rest = 0;
  ASSERT_TRUE(
      read_fully(disk, fd, dir_ / "in", got.data() + n, got.size() - n, &rest)
          .ok());
  EXPECT_EQ(n + rest, content_.size());
  got.resize(n + rest);
  EXPECT_EQ(got, content_);
  EXPECT_LE(disk.largest_read(), kMaxReadBytes);
  disk.Close(fd);

  ScriptedDisk failing;
  failing.queue("read", {0, EIO});
  const int fd2 = open_in(failing);
  const Status s =
      read_fully(failing, fd2, dir_ / "in", got.data(), got.size(), &n);
  EXPECT_EQ(s.error_number(), EIO);
  EXPECT_EQ(s.path(), dir_ / "in");
  failing.Close(fd2);
}

TEST_F(ReadWriteTest, WriteFullyContinuesShortAndInterruptedWrites) {
  ScriptedDisk disk;
  disk.set_max_write(999);
  disk.queue("write", {0, EINTR, 0, EINTR});
  const int fd = open_out(disk);
  ASSERT_TRUE(write_fully(disk, fd, "out", content_).ok());
  disk.Close(fd);
  EXPECT_EQ(read_file(dir_ / "out"), content_);

  struct Case {
    const char* call;
    int queued;
    int err;  // the failure it makes
  };
  // A write that moves nothing would loop for ever: it is EIO.
  const Case cases[] = {{"write", ENOSPC, ENOSPC}, {"write 0", 1, EIO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ScriptedDisk failing;
    failing.set_max_write(999);
    failing.queue(c.call, {0, 0, c.queued});
    const int out = open_out(failing);
    const Status s = write_fully(failing, out, "out", content_);
    failing.Close(out);
    EXPECT_EQ(s.error_number(), c.err);
    EXPECT_EQ(s.path(), "out");
    EXPECT_EQ(read_file(dir_ / "out"), content_.substr(0, 2 * 999));
  }
}

// The in-place copy, through short and interrupted copies; and where the
// kernel refuses it before the first byte, plain reads and writes.
TEST_F(ReadWriteTest, CopyContentsInPlaceOrByReading) {
  struct Case {
    const char* name;
    std::vector<int> copy_errors;
  };
  const Case cases[] = {
      {"in place", {0, EINTR, 0}},
      {"another file system", {EXDEV}},
      {"no such call", {ENOSYS}},
      {"not for these files", {EINVAL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDisk disk;
    disk.set_max_read(4097);
    disk.set_max_write(kMaxReadBytes / 2 + 3);
    disk.queue("copy_file_range", c.copy_errors);
    const int in = open_in(disk);
    const int out = open_out(disk);
    ASSERT_TRUE(copy_contents(disk, in, "in", out, "out").ok());
    disk.Close(in);
    disk.Close(out);
    EXPECT_EQ(read_file(dir_ / "out"), content_);
  }
}

// A failure that is not the kernel refusing the copy ends it, naming the
// file it concerns.
TEST_F(ReadWriteTest, CopyContentsFailuresNameTheirFile) {
  struct Case {
    const char* name;
    std::map<std::string, std::vector<int>> script;
    int err;
    const char* path;
  };
  const Case cases[] = {
      {"in-place copy fails", {{"copy_file_range", {EIO}}}, EIO, "out"},
      {"refused midway", {{"copy_file_range", {0, EXDEV}}}, EXDEV, "out"},
      {"reading fails",
       {{"copy_file_range", {ENOSYS}}, {"read", {0, EIO}}},
       EIO,
       "in"},
      {"writing fails",
       {{"copy_file_range", {EXDEV}}, {"write", {0, ENOSPC}}},
       ENOSPC,
       "out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDisk disk;
    disk.set_max_read(4097);
    disk.set_max_write(4096);
    for (const auto& [call, errors] : c.script) disk.queue(call, errors);
    const int in = open_in(disk);
    const int out = open_out(disk);
    const Status s = copy_contents(disk, in, "in", out, "out");
    disk.Close(in);
    disk.Close(out);
    EXPECT_EQ(s.code(), Status::Code::kIoError);
    EXPECT_EQ(s.error_number(), c.err);
    EXPECT_EQ(s.path(), c.path);
  }
}

// Holes in a file, at its start, between two pieces of data and at its end,
// stay holes in the copy, whichever way the bytes are copied; a file system
// that cannot tell holes gets the whole file.
TEST_F(ReadWriteTest, CopyDataExtentsKeepsHoles) {
  constexpr off_t kMiB = 1 << 20;
  {
    const int fd =
        ::open((dir_ / "sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, content_.data(), 8192, kMiB), 8192);
    ASSERT_EQ(::pwrite(fd, content_.data() + 5, 4096, 3 * kMiB), 4096);
    ASSERT_EQ(::ftruncate(fd, 8 * kMiB), 0);
    ::close(fd);
  }
  struct stat in_st;
  ASSERT_EQ(::stat((dir_ / "sparse").c_str(), &in_st), 0);
  if (!has_holes(in_st)) GTEST_SKIP() << "this file system makes no holes";
  const std::string whole = read_file(dir_ / "sparse");
  struct Case {
    const char* name;
    std::map<std::string, std::vector<int>> script;
    bool holes_kept;
  };
  const Case cases[] = {
      {"in place", {}, true},
      {"by reading", {{"copy_file_range", {EXDEV, EXDEV, EXDEV}}}, true},
      {"no holes known", {{"lseek data", {EINVAL}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDisk disk;
    for (const auto& [call, errors] : c.script) disk.queue(call, errors);
    int in = -1;
    ASSERT_TRUE(open_regular_file(disk, dir_ / "sparse", &in, &in_st).ok());
    const int out = open_out(disk);
    const Status s = copy_data_extents(disk, in, "in", out, "out");
    struct stat out_st;
    ASSERT_EQ(::fstat(out, &out_st), 0);
    disk.Close(in);
    disk.Close(out);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_TRUE(read_file(dir_ / "out") == whole);
    EXPECT_EQ(out_st.st_size, 8 * kMiB);
    EXPECT_EQ(has_holes(out_st), c.holes_kept) << out_st.st_blocks;
    if (c.holes_kept) {
      EXPECT_LE(out_st.st_blocks * 512, 1 * kMiB);
    }
  }
}

// A file that claims a larger size than can be read from it: reads stop
// at `readable` bytes, and the in-place copy is refused, as on sysfs.
class ClaimsMoreDisk : public TestDisk {
 public:
  explicit ClaimsMoreDisk(off_t readable) : readable_(readable) {}
  ssize_t Read(int fd, void* buf, size_t count) override {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return -1;
    if (at >= readable_) return 0;
    return TestDisk::Read(
        fd, buf, std::min<size_t>(count, static_cast<size_t>(readable_ - at)));
  }
  ssize_t CopyFileRange(int, int, size_t) override {
    errno = EXDEV;
    return -1;
  }

 private:
  off_t readable_;
};

// The copy of a file that holds fewer bytes than its size (and fewer
// blocks, so that it counts as sparse) is exactly what could be read, not
// padded with zeros to the size it claims, also when reading ends right
// after a hole.
TEST_F(ReadWriteTest, CopyDataExtentsCopiesOnlyWhatCanBeRead) {
  constexpr off_t kMiB = 1 << 20;
  {
    const int fd =
        ::open((dir_ / "sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, content_.data(), 8192, kMiB), 8192);
    ASSERT_EQ(::ftruncate(fd, 8 * kMiB), 0);
    ::close(fd);
  }
  const std::string whole = read_file(dir_ / "sparse");
  for (const off_t readable : {kMiB + 100, kMiB}) {
    SCOPED_TRACE(readable);
    ClaimsMoreDisk disk(readable);
    int in = -1;
    struct stat in_st;
    ASSERT_TRUE(open_regular_file(disk, dir_ / "sparse", &in, &in_st).ok());
    const int out = open_out(disk);
    const Status s = copy_data_extents(disk, in, "in", out, "out");
    disk.Close(in);
    disk.Close(out);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_TRUE(read_file(dir_ / "out") ==
                whole.substr(0, static_cast<size_t>(readable)))
        << read_file(dir_ / "out").size();
  }

  // A sysfs attribute: a size of a page, no blocks, a line to read.
  const char* const attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
  int in = -1;
  struct stat in_st;
  if (!open_regular_file(RealDisk(), attribute, &in, &in_st).ok()) {
    GTEST_SKIP() << "no " << attribute;
  }
  const std::string line = read_file(attribute);
  if (!has_holes(in_st) || line.size() >= static_cast<size_t>(in_st.st_size)) {
    ::close(in);
    GTEST_SKIP() << attribute << " claims no more than it holds";
  }
  const int out = open_out(RealDisk());
  const Status s = copy_data_extents(RealDisk(), in, attribute, out, "out");
  ::close(in);
  ::close(out);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(read_file(dir_ / "out"), line);
}

// A file without holes is not one with holes; an empty file neither.
TEST_F(ReadWriteTest, HasHolesOnlyWhereBlocksAreMissing) {
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "in").c_str(), &st), 0);
  EXPECT_FALSE(has_holes(st));
  write_file(dir_ / "empty", "");
  ASSERT_EQ(::stat((dir_ / "empty").c_str(), &st), 0);
  EXPECT_FALSE(has_holes(st));
}

// Exact only where the file system is known to compare names byte for
// byte, as tmpfs does (unless a directory is marked case-insensitive, which
// no test can do without privileges); not /proc, not through a descriptor
// of a file or no descriptor at all.
// An unnamed file in `dir` holding `text`, open for writing.
int unnamed_file(const std::string& dir, const std::string& text) {
  const int fd = ::open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
  return fd;
}

TEST(LinkOpenFile, LinksAnUnnamedFileInWithoutReplacingAnything) {
  ScratchDir dir;
  const int dir_fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir_fd, 0);
  // Any failure but the refusal is the link's own (tried first, while the
  // process has met no refusal).
  ScriptedDisk failing;
  failing.queue("linkat fd", {ENOSPC});
  failing.queue("linkat", {ENOSPC});
  const int lost = unnamed_file(dir.path(), "lost");
  EXPECT_EQ(link_open_file(failing, lost, dir_fd, "b"), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(failing.links.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));
  ::close(lost);
  // Refused by descriptor (no capability) or not, the file gets in once.
  for (int refusal : {0, ENOENT}) {
    SCOPED_TRACE(refusal);
    ScriptedDisk disk;
    disk.queue("linkat fd", {refusal});
    const std::string name = "a" + std::to_string(refusal);
    const int fd = unnamed_file(dir.path(), "made");
    ASSERT_EQ(link_open_file(disk, fd, dir_fd, name.c_str()), 0);
    EXPECT_EQ(read_file(dir / name), "made");
    // By descriptor where that is allowed, else through /proc.
    ASSERT_FALSE(disk.links.empty());
    if (refusal != 0 || disk.links != std::vector<std::string>{"fd"}) {
      EXPECT_EQ(disk.links.back(), proc_fd_path(fd));
    }
    // A name that is taken stays as it is, whichever way is tried.
    const int other = unnamed_file(dir.path(), "other");
    EXPECT_EQ(link_open_file(disk, other, dir_fd, name.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(dir / name), "made");
    ::close(fd);
    ::close(other);
  }
  ::close(dir_fd);
}

TEST(NamesAreExact, OnlyOnFileSystemsKnownToCompareNamesByteForByte) {
  auto exact = [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_PATH);
    const bool result = names_are_exact(RealDisk(), fd);
    if (fd >= 0) ::close(fd);
    return result;
  };
  ScratchDir dir;
  write_file(dir / "file", "x");
  EXPECT_FALSE(exact("/proc/self"));
  EXPECT_FALSE(exact(dir / "file"));
  EXPECT_FALSE(exact(dir / "missing"));
  struct statfs fs;
  if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC) {
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  }
  EXPECT_TRUE(exact("/dev/shm"));
}

// The same rule, for what the file system says of itself.
TEST(NamesAreExact, ByTheFileSystemsTypeAndTheDirectorysFlags) {
  const struct {
    const char* name;
    long magic;
    unsigned flags;
    int err;
    bool exact;
  } cases[] = {
      {"ext4", EXT4_SUPER_MAGIC, 0, 0, true},
      {"ext4 folding case", EXT4_SUPER_MAGIC, FS_CASEFOLD_FL, 0, false},
      {"tmpfs folding case", TMPFS_MAGIC, FS_CASEFOLD_FL, 0, false},
      {"xfs without flags", XFS_SUPER_MAGIC, 0, ENOTTY, true},
      {"btrfs flags unreadable", BTRFS_SUPER_MAGIC, 0, EIO, false},
      {"vfat", MSDOS_SUPER_MAGIC, 0, 0, false},
      {"nfs", NFS_SUPER_MAGIC, 0, 0, false},
  };
  ScratchDir dir;
  const int fd = ::open(dir.path().c_str(), O_PATH);
  ASSERT_GE(fd, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemDisk disk;
    disk.set_file_system(c.magic, c.flags, c.err);
    EXPECT_EQ(names_are_exact(disk, fd), c.exact);
  }
  ::close(fd);
}

}  // namespace
}  // namespace annosift
