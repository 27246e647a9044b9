#include "fs/name_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "fs/file_ops.h"
#include "testing/scratch_dir.h"
#include "testing/test_disk.h"

namespace annosift {
namespace {

class NameListTest : public ::testing::Test {
 protected:
  // Creates `count` files in dir_/list, with names long enough that a few
  // thousand of them pass the memory budget.
  void make_names(size_t count) {
    make_dirs_or_die(dir_ / "list");
    for (size_t k = 0; k < count; ++k) {
      write_file(dir_ / "list/" + std::to_string(k) + std::string(200, 'n'),
                 "");
    }
  }
  std::vector<std::string> read_all(Disk& disk,
                                    NameOrder order = NameOrder::kListing) {
    NameList list(disk, order);
    EXPECT_TRUE(list.take(dir_ / "list").ok());
    std::vector<std::string> names(list.size());
    for (std::string& name : names) EXPECT_TRUE(list.next(&name).ok());
    return names;
  }
  ScratchDir dir_;
};

TEST_F(NameListTest, GivesTheNamesInListingOrderWithOrWithoutSpilling) {
  for (size_t count : {size_t{0}, size_t{5}, size_t{4000}}) {
    SCOPED_TRACE(count);
    make_names(count);
    std::vector<std::string> expected;
    ASSERT_TRUE(list_dir(RealDisk(), dir_ / "list", &expected).ok());
    ASSERT_EQ(expected.size(), count);
    EXPECT_EQ(read_all(RealDisk()), expected);
  }
}

// Byte order, whether the names fit in memory, spill into several sorted
// runs, or stay in memory for want of a spill file; a byte above 0x7f sorts
// after ASCII, as in memcmp.
TEST_F(NameListTest, GivesTheNamesInByteOrderWithOrWithoutSpilling) {
  for (size_t count : {size_t{0}, size_t{5}, size_t{9000}}) {
    SCOPED_TRACE(count);
    make_names(count);
    write_file(dir_ / "list/\xc3\xa9t\xc3\xa9", "");
    write_file(dir_ / "list/Z", "");
    std::vector<std::string> expected;
    ASSERT_TRUE(list_dir(RealDisk(), dir_ / "list", &expected).ok());
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) {
                return std::memcmp(a.data(), b.data(),
                                   std::min(a.size(), b.size())) < 0 ||
                       (a.size() < b.size() &&
                        a.compare(0, a.size(), b, 0, a.size()) == 0);
              });
    EXPECT_EQ(expected.back(), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(read_all(RealDisk(), NameOrder::kBytes), expected);
    TestDisk no_spill;
    no_spill.fail_call(1, ENOSYS);
    if (count > 5) {
      EXPECT_EQ(read_all(no_spill, NameOrder::kBytes), expected);
    }
  }
}

// Read back again after a rewind, from wherever the reading stood: part of
// the way, or at the end; in both orders, in memory, spilled and with no
// spill file.
TEST_F(NameListTest, GivesTheSameNamesAgainAfterARewind) {
  for (size_t count : {size_t{5}, size_t{9000}}) {
    make_names(count);
    for (NameOrder order : {NameOrder::kListing, NameOrder::kBytes}) {
      for (bool spill : {true, false}) {
        SCOPED_TRACE(std::to_string(count) + (spill ? " spilled" : " kept"));
        TestDisk disk;
        if (!spill) disk.fail_call(1, ENOSYS);
        NameList list(disk, order);
        ASSERT_TRUE(list.take(dir_ / "list").ok());
        std::vector<std::string> first(list.size());
        for (std::string& name : first) ASSERT_TRUE(list.next(&name).ok());
        for (size_t read : {size_t{0}, list.size() / 2 + 1, list.size()}) {
          ASSERT_TRUE(list.rewind().ok());
          std::vector<std::string> again(list.size());
          for (std::string& name : again) ASSERT_TRUE(list.next(&name).ok());
          EXPECT_EQ(again, first);
          ASSERT_TRUE(list.rewind().ok());
          std::string name;
          for (size_t k = 0; k < read; ++k) ASSERT_TRUE(list.next(&name).ok());
        }
      }
    }
  }
}

// A second directory's names that the filter keeps come after the first's,
// each behind the prefix, also past the memory budget and in byte order.
TEST_F(NameListTest, AddsTheKeptNamesOfASecondDirectoryBehindAPrefix) {
  make_names(4000);
  make_dirs_or_die(dir_ / "more");
  for (const char* name : {"b.jpg", "a.jpg", "skip.txt"}) {
    write_file(dir_ / ("more/" + std::string(name)), "");
  }
  const auto keep = [](std::string_view name) {
    return name.ends_with(".jpg");
  };
  for (NameOrder order : {NameOrder::kListing, NameOrder::kBytes}) {
    NameList list(RealDisk(), order);
    ASSERT_TRUE(list.take(dir_ / "list").ok());
    ASSERT_TRUE(list.take(dir_ / "more", keep, "/").ok());
    ASSERT_EQ(list.size(), 4002u);
    std::vector<std::string> names(list.size());
    for (std::string& name : names) ASSERT_TRUE(list.next(&name).ok());
    std::vector<std::string> marked;
    for (const std::string& name : names) {
      if (name.starts_with('/')) marked.push_back(name);
    }
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, (std::vector<std::string>{"/a.jpg", "/b.jpg"}));
    if (order == NameOrder::kBytes) {
      EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    } else {
      EXPECT_TRUE(names[4000].starts_with('/'));
      EXPECT_TRUE(names[4001].starts_with('/'));
    }
  }
  NameList failing(RealDisk());
  EXPECT_EQ(failing.take(dir_ / "absent", keep, "/").path(), dir_ / "absent");
}

TEST_F(NameListTest, ReportsAFailedReadOfASortedRun) {
  make_names(9000);
  TestDisk disk;
  NameList list(disk, NameOrder::kBytes);
  ASSERT_TRUE(list.take(dir_ / "list").ok());
  disk.fail_call(disk.calls() + 2, EIO);  // reopen, seek, then the read
  std::string name;
  EXPECT_EQ(list.next(&name).ToString(), dir_ / "list: Input/output error");
}

TEST_F(NameListTest, KeepsNamesInMemoryWhereAnonymousFilesAreUnavailable) {
  make_names(4000);
  std::vector<std::string> expected;
  ASSERT_TRUE(list_dir(RealDisk(), dir_ / "list", &expected).ok());
  for (int err : {ENOSYS, EPERM}) {
    TestDisk disk;
    disk.fail_call(1, err);  // call 0 lists, call 1 makes the spill file
    EXPECT_EQ(read_all(disk), expected);
    EXPECT_EQ(disk.failed_call(), "memfd_create(annosift-names)");
  }
}

TEST_F(NameListTest, ReportsFailuresOfListingAndSpilling) {
  make_names(4000);
  const struct {
    uint64_t call;
    int err;
    std::string message;
  } cases[] = {
      {0, EACCES, dir_ / "list: Permission denied"},
      {1, EMFILE, dir_ / "list: Too many open files"},
      {2, ENOSPC, dir_ / "list: No space left on device"},
  };
  for (const auto& c : cases) {
    TestDisk disk;
    disk.fail_call(c.call, c.err);
    NameList list(disk);
    EXPECT_EQ(list.take(dir_ / "list").ToString(), c.message);
  }
  // A failed read of the spilled names is reported by next().
  TestDisk disk;
  NameList list(disk);
  ASSERT_TRUE(list.take(dir_ / "list").ok());
  disk.fail_call(disk.calls() + 1, EIO);  // the reopen, then the first read
  std::string name;
  EXPECT_EQ(list.next(&name).ToString(), dir_ / "list: Input/output error");
}

}  // namespace
}  // namespace annosift
