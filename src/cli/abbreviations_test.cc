#include "cli/abbreviations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace annosift {
namespace {

std::vector<std::string> settled(std::vector<std::string> words) {
  words.insert(words.begin(), "annosift");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return settle_abbreviations(static_cast<int>(words.size()), argv.data());
}

TEST(SettleAbbreviations, WritesOutWhatTheOlderOptionsStillMean) {
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> settled;
  } cases[] = {
      // One older option among later ones: the older one.
      {{"--re", "x"}, {"--report", "x"}},
      {{"--r=x"}, {"--report=x"}},
      {{"--d"}, {"--dry-run"}},
      {{"--s"}, {"--sync"}},
      {{"--h"}, {"--help"}},
      {{"--keep"}, {"--keep-going"}},
      // One option of the second step among later ones: that one.
      {{"--de"}, {"--dedupe"}},
      {{"--dedupe=0.5"}, {"--dedupe=0.5"}},
      // Left to getopt_long: one match, none, or two older ones.
      {{"--ren=a=b"}, {"--ren=a=b"}},
      {{"--dedupe-"}, {"--dedupe-"}},
      {{"--image", ".png"}, {"--image", ".png"}},
      {{"--c"}, {"--c"}},
      {{"--keep-e"}, {"--keep-e"}},
      {{"--frob"}, {"--frob"}},
      // A value in the next word, and words after "--", stay as they are.
      {{"--report", "--d"}, {"--report", "--d"}},
      {{"--re", "--d", "--d"}, {"--report", "--d", "--dry-run"}},
      {{"-j", "--d"}, {"-j", "--d"}},
      {{"-nj", "--d", "--d"}, {"-nj", "--d", "--dry-run"}},
      {{"-j2", "--d"}, {"-j2", "--dry-run"}},
      {{"--", "--d"}, {"--", "--d"}},
      // An optional value is never the next word.
      {{"--dedupe", "--d"}, {"--dedupe", "--dry-run"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settled(c.words), c.settled) << c.words[0];
  }
}

}  // namespace
}  // namespace annosift
