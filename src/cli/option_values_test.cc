/*
 * Checks the option value parsers through tables of texts, each with the result expected or the
 * fact that it is refused. The rows sit on both sides of each limit, and the outputs often start
 * from a value the parser must change, so that a parser that returns true without writing is
 * noticed. Failures inside the loops print the text concerned, which identifies the row.
 */
#include "cli/option_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace annosift {
namespace {

// The three multi-byte rows are 61 bytes long, so the cut at 60 falls on the last byte of a two-,
// three- or four-byte character and must move back by one, two or three. In the row of 100
// continuation bytes no start is found, and the search gives up after three steps, at 57.
TEST(OptionValues, AnErrorQuotesTheStartOfALongValue) {
  const std::string sixty(60, 'a');
  const struct {
    std::string value;
    std::string quoted;
  } cases[] = {
      {"", "''"},
      {sixty, "'" + sixty + "'"},
      {sixty + "b", "'" + sixty + "...'"},
      // A UTF-8 sequence across the cut is left out whole.
      {std::string(59, 'a') + "\xc3\xa9", "'" + std::string(59, 'a') + "...'"},
      {std::string(58, 'a') + "\xe2\x82\xac",
       "'" + std::string(58, 'a') + "...'"},
      {std::string(57, 'a') + "\xf0\x9f\x98\x80",
       "'" + std::string(57, 'a') + "...'"},
      // Bytes that are no UTF-8 are cut where they stand.
      {std::string(100, '\x80'), "'" + std::string(57, '\x80') + "...'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoted_value(c.value), c.quoted) << c.value;
  }
}

// Each text goes to both parsers, whose upper bounds differ: 1024 is the last value for jobs, and
// 9007199254740992, which is 2^53, the last for sizes. The row of 23 digits overflows 64 bits.
TEST(OptionValues, WholeNumbersStayWithinTheirBounds) {
  const struct {
    const char* text;
    bool jobs;  // a --jobs value
    bool size;  // a --min-size value
  } cases[] = {
      {"1", true, true},
      {"1024", true, true},
      {"1025", false, true},
      {"9007199254740992", false, true},
      {"9007199254740993", false, false},
      {"0", false, false},
      {"", false, false},
      {"-1", false, false},
      {"+3", false, false},
      {" 3", false, false},
      {"3 ", false, false},
      {"2x", false, false},
      {"2.5", false, false},
      {"99999999999999999999999", false, false},
  };
  for (const auto& c : cases) {
    unsigned jobs = 0;
    uint64_t size = 0;
    EXPECT_EQ(parse_jobs(c.text, &jobs), c.jobs) << c.text;
    EXPECT_EQ(parse_min_size(c.text, &size), c.size) << c.text;
    // Printing the number back must give the text again, which works because no accepted row has
    // leading zeros.
    if (c.jobs) {
      EXPECT_EQ(std::to_string(jobs), c.text);
    }
    if (c.size) {
      EXPECT_EQ(std::to_string(size), c.text);
    }
  }
}

TEST(OptionValues, ImageExtensionsStartWithADotAndHoldNoSlash) {
  std::vector<std::string> exts;
  // A lone "." is enough for an extension, and letter case is kept.
  ASSERT_TRUE(parse_image_exts(".png,.JPG,.", &exts));
  EXPECT_EQ(exts, (std::vector<std::string>{".png", ".JPG", "."}));
  // The empty text, the outer commas and the doubled comma each yield an empty item. "./x" starts
  // with a dot but fails on its slash.
  for (const char* bad :
       {"", "jpg", ".jpg,", ",.jpg", ".jpg,,.png", "./x", ".a/b"}) {
    EXPECT_FALSE(parse_image_exts(bad, &exts)) << bad;
  }
}

// Zeros are kept as written, so "06.000" is 6000 with 3 decimals. The digit limit counts both
// sides of the point: the 18-digit row passes, while "1234567890.123456789" has 10 + 9 = 19 and
// fails.
TEST(OptionValues, AspectRatiosAreHeldExactlyAboveOne) {
  const struct {
    const char* text;
    bool ok;
    bool shape;
    uint64_t numerator;
    int decimals;
  } cases[] = {
      {"6", true, true, 6, 0},
      {"20.25", true, true, 2025, 2},
      {"06.000", true, true, 6000, 3},
      {"1.0001", true, true, 10001, 4},
      {"2.", true, true, 2, 0},
      {"123456789012345678", true, true, 123456789012345678u, 0},
      {"off", true, false, 0, 0},
      {"1", false, false, 0, 0},
      {"1.000", false, false, 0, 0},
      {"0.5", false, false, 0, 0},
      {".", false, false, 0, 0},
      {"", false, false, 0, 0},
      {"-7", false, false, 0, 0},
      {"6e1", false, false, 0, 0},
      {"1.2.3", false, false, 0, 0},
      {"1234567890.123456789", false, false, 0, 0},
      {"Off", false, false, 0, 0},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so the check below passes only if the parser
    // wrote it.
    bool shape = !c.shape;
    AspectLimit limit;
    ASSERT_EQ(parse_max_aspect(c.text, &shape, &limit), c.ok) << c.text;
    // After a refusal the outputs are unspecified, so they are not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(shape, c.shape) << c.text;
    // "off" succeeds without writing `limit`, which leaves nothing to compare.
    if (c.shape) {
      EXPECT_EQ(limit.numerator, c.numerator) << c.text;
      EXPECT_EQ(limit.decimals, c.decimals) << c.text;
    }
  }
}

// Unlike an aspect ratio, this number is stored without its padding: "0.30" is {3, 1}, and "1.000"
// and "01" are both {1, 0}. Eighteen decimals pass and nineteen fail, the last one not being a
// zero that could be dropped.
TEST(OptionValues, IntersectionOverUnionLiesAboveZeroUpToOne) {
  const struct {
    const char* text;
    bool ok;
    uint64_t numerator;
    int decimals;
  } cases[] = {
      {"1", true, 1, 0},
      {"0.5", true, 5, 1},
      {".25", true, 25, 2},
      {"1.000", true, 1, 0},
      {"01", true, 1, 0},
      {"0.0001", true, 1, 4},
      {"0.30", true, 3, 1},
      {"0.123456789012345678", true, 123456789012345678u, 18},
      {"0.1234567890123456789", false, 0, 0},
      {"0", false, 0, 0},
      {"0.000", false, 0, 0},
      {"1.01", false, 0, 0},
      {"2", false, 0, 0},
      {"", false, 0, 0},
      {".", false, 0, 0},
      {"nan", false, 0, 0},
      {"inf", false, 0, 0},
      {"5e-1", false, 0, 0},
      {"-0.5", false, 0, 0},
      {"0.5x", false, 0, 0},
      {"0.5.1", false, 0, 0},
  };
  for (const auto& c : cases) {
    OverlapLimit iou;
    ASSERT_EQ(parse_iou(c.text, &iou), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(iou, (OverlapLimit{c.numerator, c.decimals})) << c.text;
    }
  }
}

TEST(OptionValues, WordsOfALevelAreSpelledExactly) {
  using Progress = CommandLine::Progress;
  // Starting at kAuto and reading "auto" last makes every successful read change the value.
  Progress progress = Progress::kAuto;
  ASSERT_TRUE(parse_progress("never", &progress));
  EXPECT_EQ(progress, Progress::kNever);
  ASSERT_TRUE(parse_progress("always", &progress));
  EXPECT_EQ(progress, Progress::kAlways);
  ASSERT_TRUE(parse_progress("auto", &progress));
  EXPECT_EQ(progress, Progress::kAuto);
  // kNone is a level that no accepted word gives, so the first read has to replace it.
  ImageCheck level = ImageCheck::kNone;
  ASSERT_TRUE(parse_check_level("decode", &level));
  EXPECT_EQ(level, ImageCheck::kDecode);
  ASSERT_TRUE(parse_check_level("header", &level));
  EXPECT_EQ(level, ImageCheck::kHeader);
  // One list serves both parsers, so each word in it must be wrong for both; "header " fails only
  // for its trailing space.
  for (const char* bad : {"", "Auto", "sometimes", "header ", "full"}) {
    EXPECT_FALSE(parse_progress(bad, &progress)) << bad;
    EXPECT_FALSE(parse_check_level(bad, &level)) << bad;
  }
}

TEST(OptionValues, ListItemsAreTakenWhole) {
  std::vector<std::string> exts;
  // The comma stays part of the extension. Given as one text to parse_image_exts, the same
  // characters would be split and "b" refused for lacking a dot.
  ASSERT_TRUE(image_exts_from_items({".a,b", ".png"}, &exts));
  EXPECT_EQ(exts, (std::vector<std::string>{".a,b", ".png"}));
  EXPECT_FALSE(image_exts_from_items({}, &exts));
  EXPECT_FALSE(image_exts_from_items({".png", "jpg"}, &exts));
  EXPECT_FALSE(image_exts_from_items({".a/b"}, &exts));
  ExportFormats formats;
  ASSERT_TRUE(exports_from_items({"yolo", "coco"}, &formats));
  EXPECT_TRUE(formats.coco && formats.yolo);
  EXPECT_FALSE(exports_from_items({}, &formats));
  // Taken whole, this is a single name that matches no format.
  EXPECT_FALSE(exports_from_items({"coco,yolo"}, &formats));
  EXPECT_FALSE(exports_from_items({"coco", "coco"}, &formats));
}

TEST(OptionValues, DuplicateSearchesAreExactOrNearWithinABound) {
  struct Case {
    const char* text;
    bool near;
    int distance;
  };
  // The rows for "exact" and a bare "near" both expect 8, the distance that applies when none is
  // given.
  for (const Case& c :
       {Case{"exact", false, 8}, Case{"near", true, 8}, Case{"near:0", true, 0},
        Case{"near:12", true, 12}, Case{"near:32", true, 32}}) {
    DuplicateSearch search;
    ASSERT_TRUE(parse_duplicate_search(c.text, &search)) << c.text;
    EXPECT_EQ(search.kind == DuplicateSearch::Kind::kNear, c.near) << c.text;
    EXPECT_EQ(search.distance, c.distance) << c.text;
  }
  // "near:-1" and "near:1x" have an allowed length and fail on a character, "near:100" fails on
  // its length, and "near:33" on the bound of 32.
  for (const char* bad : {"", "Exact", "exact:3", "near:", "near:33", "near:-1",
                          "near:100", "near:1x", "near3", "nearly", " near"}) {
    DuplicateSearch search;
    // A distance unlike the default of 8 shows that a refused text leaves the earlier contents
    // alone.
    search.distance = 5;
    EXPECT_FALSE(parse_duplicate_search(bad, &search)) << bad;
    EXPECT_EQ(search.distance, 5) << bad;
  }
}

TEST(OptionValues, FormatsThatAreRead) {
  DatasetFormat format = DatasetFormat::voc;
  // "yolo" comes first because `format` already holds voc; from there each read must change it.
  ASSERT_TRUE(parse_format("yolo", &format));
  EXPECT_EQ(format, DatasetFormat::yolo);
  ASSERT_TRUE(parse_format("voc", &format));
  EXPECT_EQ(format, DatasetFormat::voc);
  ASSERT_TRUE(parse_format("coco", &format));
  EXPECT_EQ(format, DatasetFormat::coco);
  // Only the exact lower-case word counts, and a list is not split here.
  for (const char* bad : {"", "YOLO", "COCO", "voc,yolo", "yolo "}) {
    EXPECT_FALSE(parse_format(bad, &format)) << bad;
  }
}

TEST(OptionValues, ExportsNameEachFormatAtMostOnce) {
  ExportFormats formats;
  ASSERT_TRUE(parse_exports("yolo,coco", &formats));
  EXPECT_TRUE(formats.coco && formats.yolo);
  // `formats` still has yolo set from the read before, so this also checks that earlier choices
  // are cleared.
  ASSERT_TRUE(parse_exports("coco", &formats));
  EXPECT_TRUE(formats.coco && !formats.yolo && !formats.voc);
  ASSERT_TRUE(parse_exports("voc,coco", &formats));
  EXPECT_TRUE(formats.voc && formats.coco && !formats.yolo);
  // "coco," fails on the empty item after its comma, and the repeated names fail although each is
  // valid alone.
  for (const char* bad : {"", "coco,", "coco,coco", "COCO", "pascal",
                          "voc,voc"}) {
    EXPECT_FALSE(parse_exports(bad, &formats)) << bad;
  }
}

}  // namespace
}  // namespace annosift
