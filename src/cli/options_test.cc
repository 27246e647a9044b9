#include "cli/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "cli/usage.h"

namespace annosift {
namespace {

// Parses "annosift" followed by `args`.
bool parse(std::initializer_list<const char*> args, CommandLine* line,
           std::string* error) {
  std::vector<std::string> words{"annosift"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(words.size()), argv.data(), line,
                            error);
}

TEST(ParseCommandLine, OptionsStandAnywhereInEitherSpelling) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(
      parse({"in", "--report", "r.jsonl", "-nqk", "out", "-j", "3",
             "--image-ext=.png,.JPG", "--image-sets", "--sync", "extra"},
            &line, &error))
      << error;
  EXPECT_EQ(line.action, CommandLine::Action::kRun);
  EXPECT_EQ(line.in_root, "in");
  EXPECT_EQ(line.out_root, "out");
  EXPECT_EQ(line.run.report_path, "r.jsonl");
  EXPECT_TRUE(line.run.dry_run);
  EXPECT_TRUE(line.quiet);
  EXPECT_TRUE(line.run.keep_going);
  EXPECT_EQ(line.jobs, 3u);
  EXPECT_EQ(line.run.image_exts, (std::vector<std::string>{".png", ".JPG"}));
  EXPECT_TRUE(line.run.image_sets);
  EXPECT_TRUE(line.run.sync);

  ASSERT_TRUE(parse({"--jobs=12", "--rep=x", "a", "b"}, &line, &error))
      << error;
  EXPECT_EQ(line.jobs, 12u);
  EXPECT_EQ(line.run.report_path, "x");
}

TEST(ParseCommandLine, NoOptionIsThePlainRun) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse({"in", "out", "ignored"}, &line, &error));
  EXPECT_EQ(line.in_root, "in");
  EXPECT_EQ(line.out_root, "out");
  const RunOptions plain;
  EXPECT_EQ(line.run.image_exts, plain.image_exts);
  EXPECT_EQ(line.run.image_exts, std::vector<std::string>{".jpg"});
  EXPECT_FALSE(line.run.dry_run || line.run.keep_going || line.run.image_sets ||
               line.run.sync || line.quiet);
  EXPECT_TRUE(line.run.report_path.empty());
  EXPECT_EQ(line.jobs, 0u);
}

TEST(ParseCommandLine, DoubleDashEndsOptionsWhateverTheEnvironment) {
  for (const bool posixly_correct : {false, true}) {
    if (posixly_correct) setenv("POSIXLY_CORRECT", "1", 1);
    CommandLine line;
    std::string error;
    ASSERT_TRUE(parse({"in", "-q", "--", "-x", "--help"}, &line, &error))
        << error;
    EXPECT_TRUE(line.quiet) << "options after a root still count";
    EXPECT_EQ(line.in_root, "in");
    EXPECT_EQ(line.out_root, "-x");
    ASSERT_TRUE(parse({"-", "./-y"}, &line, &error));
    EXPECT_EQ(line.in_root, "-");
    EXPECT_EQ(line.out_root, "./-y");
    unsetenv("POSIXLY_CORRECT");
  }
}

TEST(ParseCommandLine, HelpAndVersionWin) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse({"in", "--help", "out"}, &line, &error));
  EXPECT_EQ(line.action, CommandLine::Action::kHelp);
  ASSERT_TRUE(parse({"--version"}, &line, &error));
  EXPECT_EQ(line.action, CommandLine::Action::kVersion);
}

TEST(ParseCommandLine, UsageErrorsSayWhatIsWrongOnOneLine) {
  const std::string tail = std::string("; usage: ") + kUsageSynopsis + "\n";
  const struct {
    std::initializer_list<const char*> args;
    std::string error;
  } cases[] = {
      {{}, kUsage},
      {{"in"}, kUsage},
      {{"-q", "in"}, kUsage},
      {{"--frob", "a", "b"}, "annosift: unrecognized option '--frob'" + tail},
      {{"--frob=1", "a", "b"}, "annosift: unrecognized option '--frob'" + tail},
      {{"-x", "a", "b"}, "annosift: unrecognized option '-x'" + tail},
      {{"a", "b", "--re"}, "annosift: --re: a value is needed" + tail},
      {{"a", "b", "--jobs"}, "annosift: --jobs: a value is needed" + tail},
      {{"a", "b", "-j"}, "annosift: -j: a value is needed" + tail},
      {{"--quiet=1", "a", "b"}, "annosift: --quiet: takes no value" + tail},
      {{"--jobs=0", "a", "b"},
       "annosift: --jobs: not a whole number from 1 to 1024: '0'" + tail},
      {{"-j", "-1", "a", "b"},
       "annosift: --jobs: not a whole number from 1 to 1024: '-1'" + tail},
      {{"--jobs=2x", "a", "b"},
       "annosift: --jobs: not a whole number from 1 to 1024: '2x'" + tail},
      {{"--jobs=1025", "a", "b"},
       "annosift: --jobs: not a whole number from 1 to 1024: '1025'" + tail},
      {{"--jobs=", "a", "b"},
       "annosift: --jobs: not a whole number from 1 to 1024: ''" + tail},
      {{"--report=", "a", "b"},
       "annosift: --report: the file name is empty" + tail},
  };
  for (const auto& c : cases) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(parse(c.args, &line, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ParseCommandLine, ImageExtensionsMustStartWithADotAndHoldNoSlash) {
  for (const char* bad :
       {"", "jpg", ".jpg,", ",.jpg", ".jpg,,.png", "./x", ".a/b"}) {
    CommandLine line;
    std::string error;
    const std::string option = std::string("--image-ext=") + bad;
    EXPECT_FALSE(parse({option.c_str(), "a", "b"}, &line, &error)) << bad;
    EXPECT_NE(error.find("--image-ext: "), std::string::npos) << error;
  }
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse({"--image-ext", ".", "a", "b"}, &line, &error)) << error;
  EXPECT_EQ(line.run.image_exts, std::vector<std::string>{"."});
}

// Each format at most once, in any order; anything else is a usage error.
TEST(ParseCommandLine, ExportTakesEachFormatAtMostOnce) {
  const struct {
    const char* list;
    bool coco, yolo;
  } good[] = {{"coco", true, false},
              {"yolo", false, true},
              {"coco,yolo", true, true},
              {"yolo,coco", true, true}};
  for (const auto& c : good) {
    CommandLine line;
    std::string error;
    const std::string option = std::string("--export=") + c.list;
    ASSERT_TRUE(parse({option.c_str(), "a", "b"}, &line, &error)) << error;
    EXPECT_EQ(line.run.exports.coco, c.coco) << c.list;
    EXPECT_EQ(line.run.exports.yolo, c.yolo) << c.list;
  }
  for (const char* bad : {"", "bogus", "COCO", "coco,", ",yolo", "coco,coco",
                          "yolo,coco,yolo", "coco yolo", "voc"}) {
    CommandLine line;
    std::string error;
    const std::string option = std::string("--export=") + bad;
    EXPECT_FALSE(parse({option.c_str(), "a", "b"}, &line, &error)) << bad;
    EXPECT_EQ(error,
              "annosift: --export: not a comma-separated list of the "
              "formats coco and yolo, each at most once: '" +
                  std::string(bad) + "'; usage: " + kUsageSynopsis + "\n");
  }
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse({"a", "b"}, &line, &error));
  EXPECT_FALSE(line.run.exports.any());
}

TEST(HelpText, ListsEveryOptionOfTheTable) {
  const std::string help = help_text();
  for (size_t k = 0; k < kOptionCount; ++k) {
    const OptionSpec& option = kOptionTable[k];
    std::string heading = std::string("--") + option.long_name;
    if (option.value_name != nullptr)
      heading += std::string("=") + option.value_name;
    EXPECT_NE(help.find(heading), std::string::npos) << heading;
    if (option.short_name != 0) {
      EXPECT_NE(
          help.find(std::string("-") + option.short_name + ", " + heading),
          std::string::npos)
          << heading;
    }
  }
  size_t start = 0;
  while (start < help.size()) {
    const size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    start = end + 1;
  }
}

TEST(OptionTable, EveryRowCarriesAnIdOfItsOwnBeyondTheShortNames) {
  std::set<int> ids;
  for (size_t k = 0; k < kOptionCount; ++k) {
    EXPECT_GE(kOptionTable[k].id, 256) << kOptionTable[k].long_name;
    EXPECT_TRUE(ids.insert(kOptionTable[k].id).second)
        << kOptionTable[k].long_name;
  }
}

TEST(WorkersForJobs, OneJobIsTheCallingThreadAlone) {
  EXPECT_EQ(workers_for_jobs(1), 0u);
  EXPECT_EQ(workers_for_jobs(5), 5u);
  EXPECT_EQ(workers_for_jobs(0), default_workers());
}

}  // namespace
}  // namespace annosift
