/*
 * Tests StemSet's exact lookup and ImageSetFilter's line handling. The filter cases run through
 * filter(), which feeds a list in pieces of a chosen size, then finishes it and returns the kept
 * text and both counts. Running one table at several piece sizes shows that the result does not
 * depend on where the input is cut.
 */
#include "image_sets/image_set_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace annosift {
namespace {

StemSet stems_of(std::initializer_list<std::string_view> stems) {
  StemSet set;
  for (std::string_view stem : stems) set.add(stem);
  set.freeze();
  return set;
}

TEST(StemSet, FindsExactlyTheStemsAdded) {
  StemSet set;
  const std::vector<std::string> added = {"2008_000002", "b", "a.b", "zz",
                                          "caf\xc3\xa9", "a", "b",   " x"};
  for (const std::string& stem : added) set.add(stem);
  set.freeze();
  for (const std::string& stem : added) EXPECT_TRUE(set.contains(stem)) << stem;
  for (const char* other : {"", "2008_00000", "2008_0000021", "ab", "a.", "A",
                            "z", "zzz", "x", "caf"}) {
    EXPECT_FALSE(set.contains(other)) << other;
  }
  // A view may contain a NUL although stored stems may not, and it must not match the "a" before
  // that NUL.
  EXPECT_FALSE(set.contains(std::string_view("a\0", 2)));
  EXPECT_EQ(set.longest(), 11u);

  // Many stems, added out of order.
  StemSet many;
  // 7919 shares no factor with 5000, so the products modulo 5000 give each number from 0 to 4999
  // once, in scattered order: 0, 2919, 838 and so on.
  for (int k = 0; k < 5000; ++k) many.add(std::to_string((k * 7919) % 5000));
  many.freeze();
  for (int k = 0; k < 5000; ++k) EXPECT_TRUE(many.contains(std::to_string(k)));
  EXPECT_FALSE(many.contains("5000"));
  EXPECT_FALSE(many.contains("-1"));
  // An empty set has a longest length of 0, so the length check lets "" through and the search
  // itself must refuse it.
  EXPECT_FALSE(stems_of({}).contains(""));
}

struct FilterCase {
  const char* name;
  std::string list;
  std::string kept_text;
  uint64_t lines, kept;
};

// Feeds `list` in pieces of `piece` bytes (0: whole).
std::string filter(const StemSet& stems, const std::string& list, size_t piece,
                   uint64_t* lines, uint64_t* kept) {
  ImageSetFilter f(stems);
  std::string out;
  if (piece == 0) piece = std::max<size_t>(list.size(), 1);
  for (size_t k = 0; k < list.size(); k += piece) {
    f.feed(std::string_view(list).substr(k, piece), &out);
  }
  f.finish(&out);
  *lines = f.lines();
  *kept = f.kept();
  return out;
}

TEST(ImageSetFilter, KeepsTheLinesOfCopiedStemsByteForByte) {
  const StemSet stems = stems_of({"a", "c", "2008_000002", "caf\xc3\xa9"});
  // In "a\r\r\nc" the first CR ends the kept line "a". The second is not a '\n', so it ends a
  // blank line of its own, and the '\n' after it is dropped with that line. With "c" this makes 3
  // lines, 2 of them kept.
  const FilterCase cases[] = {
      {"split list", "a\nb\nc\n", "a\nc\n", 3, 2},
      {"order kept, repeats kept", "c\na\nc\n", "c\na\nc\n", 3, 3},
      {"no final line end", "b\na", "a", 2, 1},
      {"no final line end, dropped", "a\nb", "a\n", 2, 1},
      {"CRLF", "a\r\nb\r\nc\r\n", "a\r\nc\r\n", 3, 2},
      {"CRLF, no final line end", "b\r\nc", "c", 2, 1},
      {"lone CR", "a\rb\rc", "a\rc", 3, 2},
      {"CR, then CRLF on a blank line", "a\r\r\nc", "a\rc", 3, 2},
      {"class list", "a  1\nb -1\nc  0\n2008_000002 -1\n",
       "a  1\nc  0\n2008_000002 -1\n", 4, 3},
      {"leading blanks and tabs kept", "  a 1\n\tc\t-1\n b\n",
       "  a 1\n\tc\t-1\n", 3, 2},
      {"blank lines dropped", "\n\n a\n \t \n", " a\n", 4, 1},
      {"blank last line without end", "a\n   ", "a\n", 2, 1},
      {"vertical tab and form feed separate", "a\v1\nc\f2\n", "a\v1\nc\f2\n", 2,
       2},
      {"prefix, extension and longer names",
       "2008_00000\n2008_0000021\nab\na.jpg\n", "", 4, 0},
      {"field longer than every stem", std::string(100, 'a') + " 1\nc\n", "c\n",
       2, 1},
      {"UTF-8 stem", "caf\xc3\xa9 1\ncaf\xc3\xa8 1\n", "caf\xc3\xa9 1\n", 2, 1},
      {"NUL byte in a field", std::string("a\0 1\na\n", 7), "a\n", 2, 1},
      {"NUL byte after the field", std::string("a \0\n", 4),
       std::string("a \0\n", 4), 1, 1},
      {"empty list", "", "", 0, 0},
      {"only line ends", "\n\r\n\r", "", 3, 0},
      {"case matters", "A\nC\n", "", 2, 0},
  };
  for (const FilterCase& c : cases) {
    // Pieces of one byte put a cut between every two bytes, so CR and LF, or the bytes of one
    // field, arrive in separate calls.
    for (size_t piece : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " +
                   std::to_string(piece));
      uint64_t lines = 0, kept = 0;
      EXPECT_EQ(filter(stems, c.list, piece, &lines, &kept), c.kept_text);
      EXPECT_EQ(lines, c.lines);
      EXPECT_EQ(kept, c.kept);
    }
  }
}

TEST(ImageSetFilter, AnEmptySetKeepsNothing) {
  uint64_t lines = 0, kept = 0;
  // The filter keeps a reference to the set; this temporary lives until the whole expression is
  // done. The blank line and the unterminated "c" both count, which makes 4 lines.
  EXPECT_EQ(filter(stems_of({}), "a\n\nb 1\r\nc", 0, &lines, &kept), "");
  EXPECT_EQ(lines, 4u);
  EXPECT_EQ(kept, 0u);
}

}  // namespace
}  // namespace annosift
