/*
 * Tests read_image() and FileImageBytes on scratch files, with a TestDisk that shortens reads or
 * fails a chosen call. The fixture writes a file and opens it with open_image(), and the tests
 * compare what comes back with the content written, or check the code, errno and path of the
 * Status.
 */
#include "image/image_copy.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/scratch_dir.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

// An image of `n` bytes that tells each offset from the others.
std::string numbered_bytes(size_t n) {
  std::string bytes(n, '\0');
  // The product alone repeats every 256 bytes; k / 251 shifts the later rounds, so offset 0 gives
  // 0 and offset 256 gives 1.
  for (size_t k = 0; k < n; ++k)
    bytes[k] = static_cast<char>((k * 7 + k / 251) & 0xff);
  return bytes;
}

class ImageReadTest : public ::testing::Test {
 protected:
  void open(Disk& disk, const std::string& content) {
    path_ = dir_ / "a.jpg";
    write_file(path_, content);
    // A failed assertion here leaves only open(), not the test that called it.
    ASSERT_TRUE(open_image(disk, path_, &fd_, &st_).ok());
  }
  void TearDown() override {
    // A TestDisk local to the test body is gone by now, hence RealDisk().
    if (fd_ >= 0) RealDisk().Close(fd_);
  }

  ScratchDir dir_;
  std::string path_;
  int fd_ = -1;
  struct stat st_ {};
};

TEST_F(ImageReadTest, ReadsTheWholeImageWhateverTheReadsGive) {
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{4096}, size_t{100003}}) {
    for (const size_t max_read : {size_t{0}, size_t{7}}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, reads of " +
                   std::to_string(max_read));
      TestDisk disk;
      disk.set_max_read(max_read);
      const std::string content = numbered_bytes(size);
      open(disk, content);
      // Longer than the first two sizes, so stale bytes left in the buffer would show.
      std::string bytes = "left over from the last image";
      ASSERT_TRUE(read_image(disk, fd_, st_, path_, &bytes).ok());
      EXPECT_EQ(bytes, content);
      disk.Close(fd_);
      // Keeps TearDown from closing the same descriptor number again.
      fd_ = -1;
    }
  }
}

TEST_F(ImageReadTest, ReadsAFileThatGrewSinceItsStatusWasTaken) {
  open(RealDisk(), "abc");
  // st_ still says 3 bytes, so read_image() starts with room for 4 and doubles up to 131072 before
  // a read falls short.
  write_file(path_, numbered_bytes(70000));
  std::string bytes;
  ASSERT_TRUE(read_image(RealDisk(), fd_, st_, path_, &bytes).ok());
  EXPECT_EQ(bytes, numbered_bytes(70000));
}

TEST_F(ImageReadTest, AFailedReadNamesTheImage) {
  TestDisk disk;
  open(disk, "image");
  disk.fail_call(disk.calls(), EIO);  // the next call
  std::string bytes;
  const Status s = read_image(disk, fd_, st_, path_, &bytes);
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.error_number(), EIO);
  EXPECT_EQ(s.path(), path_);
}

TEST_F(ImageReadTest, FileBytesGiveEachRangeUpToTheEnd) {
  TestDisk disk;
  disk.set_max_read(5);
  const std::string content = numbered_bytes(10000);
  open(disk, content);
  FileImageBytes bytes(disk, fd_, st_, path_);
  EXPECT_EQ(bytes.size(), 10000u);
  // The ranges at 9000 and 9999 run over the end and give 1000 bytes and 1; those at 10000 and
  // 20000 give none.
  const struct {
    uint64_t offset;
    size_t n;
  } cases[] = {{0, 4096},  {9000, 4096}, {5903, 1},
               {9999, 10}, {10000, 4},   {20000, 4}};
  std::string out = "stale";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    ASSERT_TRUE(bytes.read(c.offset, c.n, &out).ok());
    EXPECT_EQ(out,
              c.offset >= content.size() ? "" : content.substr(c.offset, c.n));
  }
  disk.fail_call(disk.calls(), EIO);  // the next call
  const Status s = bytes.read(0, 16, &out);
  EXPECT_EQ(s.error_number(), EIO);
  EXPECT_EQ(s.path(), path_);
}

}  // namespace
}  // namespace annosift
