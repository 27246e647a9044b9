/*
 * Checks how spool bytes are cut back into lines: with different chunk sizes, an empty spool, a
 * last line without its end and a consumer that fails.
 */
#include "export/export_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace annosift {
namespace {

// A spool that hands its bytes back in chunks of `chunk` bytes.
class ChunkedSpool : public StringSpool {
 public:
  explicit ChunkedSpool(size_t chunk) : chunk_(chunk) {}
  Status read_back(
      const std::function<Status(std::string_view)>& consume) override {
    const std::string_view all = bytes();
    // substr() shortens the last chunk to what is left; an empty spool makes no call of consume at
    // all.
    for (size_t k = 0; k < all.size(); k += chunk_) {
      Status s = consume(all.substr(k, chunk_));
      if (!s.ok()) return s;
    }
    return Status();
  }

 private:
  size_t chunk_;
};

std::vector<std::string> lines_of(ExportSpool& spool, Status* s) {
  std::vector<std::string> lines;
  *s = read_spool_lines(spool, "the spool", [&](std::string_view line) {
    lines.emplace_back(line);
    return Status();
  });
  return lines;
}

TEST(ReadSpoolLines, GivesEveryLineWhateverTheChunks) {
  const std::string bytes = "first\n\nthird line\nx\n";
  const std::vector<std::string> expected = {"first", "", "third line", "x"};
  // Runs from one byte at a time to all 20 bytes at once, so lines are cut in many places, around
  // the empty one too.
  for (size_t chunk = 1; chunk <= bytes.size(); ++chunk) {
    SCOPED_TRACE(chunk);
    ChunkedSpool spool(chunk);
    ASSERT_TRUE(spool.write(bytes).ok());
    Status s;
    EXPECT_EQ(lines_of(spool, &s), expected);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
}

TEST(ReadSpoolLines, AnEmptySpoolHasNoLines) {
  StringSpool spool;
  Status s;
  EXPECT_TRUE(lines_of(spool, &s).empty());
  EXPECT_TRUE(s.ok()) << s.ToString();
}

TEST(ReadSpoolLines, FailsOnALastLineCutShort) {
  // Chunks of 3 give "who", "le\n" and "cut": the first line is joined from two pieces and the
  // last is left without its end.
  ChunkedSpool spool(3);
  ASSERT_TRUE(spool.write("whole\ncut").ok());
  Status s;
  EXPECT_EQ(lines_of(spool, &s), std::vector<std::string>{"whole"});
  EXPECT_EQ(s.code(), Status::Code::kBadContent);
  EXPECT_EQ(s.ToString(), "the spool: ends inside a line");
}

TEST(ReadSpoolLines, StopsAtTheFirstFailureOfTheConsumer) {
  StringSpool spool;
  ASSERT_TRUE(spool.write("a\nb\nc\n").ok());
  std::vector<std::string> seen;
  const Status s =
      read_spool_lines(spool, "the spool", [&](std::string_view l) {
        seen.emplace_back(l);
        // The spool hands all its bytes over in one chunk, so c stays unseen only if the loop
        // inside that chunk stops at b.
        return l == "b" ? Status::IoError("out", 28) : Status();
      });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.path(), "out");
}

}  // namespace
}  // namespace annosift
