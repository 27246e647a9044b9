/*
 * Checks the hash of bytes taken at once, in pieces and from a file. exact_hash is pinned to one
 * known value and then serves as the reference for the other two ways. The file tests read a real
 * file through a TestDisk, which can shorten reads or make a call fail.
 */
#include "duplicates/exact_hash.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testing/scratch_dir.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

// The k / 251 term keeps the bytes from repeating every 256: byte 0 is 0 but byte 256 is 1. Pieces
// lost or swapped are then likely to show in the hash.
std::string numbered_bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t k = 0; k < n; ++k)
    bytes[k] = static_cast<char>((k * 7 + k / 251) & 0xff);
  return bytes;
}

TEST(ExactHashTest, IsXxh3Of128Bits) {
  // The value xxHash's own tools give for no bytes.
  EXPECT_EQ(exact_hash_text(exact_hash("")),
            "99aa06d3014798d86001c324468d497f");
}

TEST(ExactHashTest, PiecesGiveTheHashOfTheWhole) {
  const std::string bytes = numbered_bytes(300000);
  const ExactHash whole = exact_hash(bytes);
  // Apart from 1, none of these sizes divides 300000, so the last piece is a shorter one.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{65537}}) {
    ExactHasher hasher;
    hasher.add("stale bytes before the reset");
    hasher.reset();
    for (size_t at = 0; at < bytes.size(); at += piece)
      hasher.add(std::string_view(bytes).substr(at, piece));
    EXPECT_EQ(hasher.digest(), whole) << "pieces of " << piece;
  }
}

TEST(ExactHashTest, OneChangedByteChangesTheHash) {
  std::string bytes = numbered_bytes(100000);
  const ExactHash before = exact_hash(bytes);
  bytes[54321] ^= 1;
  EXPECT_NE(exact_hash(bytes), before);
  EXPECT_NE(exact_hash(std::string_view(bytes).substr(1)), exact_hash(bytes));
}

class HashFileTest : public ::testing::Test {
 protected:
  int open_with(const std::string& content) {
    write_file(dir_ / "a.jpg", content);
    // Kept in `fd_` so that TearDown closes it when an ASSERT leaves the test early.
    fd_ = ::open((dir_ / "a.jpg").c_str(), O_RDONLY);
    return fd_;
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }
  ScratchDir dir_;
  int fd_ = -1;
  std::string buffer_;
};

TEST_F(HashFileTest, HashesTheWholeFileFromItsStartWhateverTheReadsGive) {
  // Sizes around the piece the file is read in, and short reads.
  for (size_t size : {size_t{0}, size_t{1}, size_t{262143}, size_t{262144},
                      size_t{262145}, size_t{700001}}) {
    // 0 leaves the reads unlimited.
    for (size_t max_read : {size_t{0}, size_t{1000}}) {
      const std::string bytes = numbered_bytes(size);
      int fd = open_with(bytes);
      ASSERT_GE(fd, 0);
      // Starting halfway makes the test fail if hash_file does not seek back to the start.
      ASSERT_EQ(::lseek(fd, size / 2, SEEK_SET), off_t(size / 2));
      TestDisk disk;
      if (max_read > 0) disk.set_max_read(max_read);
      ExactHash hash;
      ASSERT_TRUE(hash_file(disk, fd, "a.jpg", &buffer_, &hash).ok());
      EXPECT_EQ(hash, exact_hash(bytes))
          << size << " bytes, reads of " << max_read;
      ::close(fd);
      // Already closed, so TearDown must not close it again.
      fd_ = -1;
    }
  }
}

TEST_F(HashFileTest, AFailedReadNamesTheFileAndLeavesTheHash) {
  int fd = open_with(numbered_bytes(1000));
  ASSERT_GE(fd, 0);
  TestDisk disk;
  disk.fail_call(1, EIO);  // the read after the seek
  // Not the default zeros, so a hash that was reset would be noticed.
  ExactHash hash{1, 2};
  Status s = hash_file(disk, fd, "JPEGImages/a.jpg", &buffer_, &hash);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.ToString().find("JPEGImages/a.jpg"), std::string::npos)
      << s.ToString();
  EXPECT_EQ(hash, (ExactHash{1, 2}));
}

// Unpadded, these halves would run together as "1abcdef".
TEST(ExactHashTextTest, WritesBothHalvesWithLeadingZeros) {
  EXPECT_EQ(exact_hash_text(ExactHash{0x1, 0xabcdef}),
            "0000000000000001"
            "0000000000abcdef");
}

}  // namespace
}  // namespace annosift
