/*
 * Runs command lines through parse_command_line() and checks the CommandLine or the error text
 * that comes back. The tests go through parse(), which builds a writable argv from plain words;
 * tables of cases then compare fields, or the message up to a chosen point. Where one CommandLine
 * serves several parses, the later checks rely on each parse starting again from the defaults. The
 * last tests hold help_text() and kOptionTable to each other, try the bounds of --jobs and check
 * how workers_for_jobs() reads a job count.
 */
#include "cli/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "cli/usage.h"
#include "testing/scratch_dir.h"

namespace annosift {
namespace {

// Parses "annosift" followed by `args`.
bool parse(const std::vector<const char*>& args, CommandLine* line,
           std::string* error) {
  // The words are copied into strings because argv takes char*, not const char*. All of them must
  // be in place before the first data() is taken: a later insertion could move the strings and
  // leave argv pointing at freed memory.
  std::vector<std::string> words{"annosift"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // As for main(), argv ends in a null pointer that argc does not count; argc comes from
  // words.size() for that reason.
  argv.push_back(nullptr);
  // The argv text dies when this returns, while the tests read `line` afterwards, so whatever the
  // parser keeps must be its own copy.
  return parse_command_line(static_cast<int>(words.size()), argv.data(), line,
                            error);
}

TEST(ParseCommandLine, OptionsStandAnywhereInEitherSpelling) {
  CommandLine line;
  std::string error;
  // Three words here are no options or values: "in", "out" and "extra". The first two become the
  // roots and the third is passed over. "-nqk" is three short options in one word, and
  // --image-sets takes no value although another word follows it.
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
  // The list keeps the order and the letter case it was given in; ".JPG" is not folded to ".jpg".
  EXPECT_EQ(line.run.image_exts, (std::vector<std::string>{".png", ".JPG"}));
  EXPECT_TRUE(line.run.image_sets);
  EXPECT_TRUE(line.run.sync);

  // "--rep" is short for --report, and an abbreviation takes its value after '=' just as the full
  // name does.
  ASSERT_TRUE(parse({"--jobs=12", "--rep=x", "a", "b"}, &line, &error))
      << error;
  EXPECT_EQ(line.jobs, 12u);
  EXPECT_EQ(line.run.report_path, "x");
}

// The options of the run's picture, the progress line and --strict.
TEST(ParseCommandLine, PictureProgressAndStrict) {
  using Progress = CommandLine::Progress;
  // No option leaves kAuto, the value may follow '=' or be the next word, and of two --progress
  // options the last one counts: never, then auto, gives kAuto.
  const struct {
    std::initializer_list<const char*> args;
    Progress progress;
  } cases[] = {
      {{"a", "b"}, Progress::kAuto},
      {{"--progress=always", "a", "b"}, Progress::kAlways},
      {{"--progress", "never", "a", "b"}, Progress::kNever},
      {{"--progress=never", "--progress=auto", "a", "b"}, Progress::kAuto},
  };
  for (const auto& c : cases) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(parse(c.args, &line, &error)) << error;
    // The first word of the case is printed on a failure, to tell which row it was.
    EXPECT_EQ(line.progress, c.progress) << *c.args.begin();
    EXPECT_FALSE(line.strict || line.run.stats);
    EXPECT_TRUE(line.run.html_path.empty());
  }
  CommandLine line;
  std::string error;
  // Options stand before, between and after the two roots here, and the --html path is kept as
  // typed, directory part included.
  ASSERT_TRUE(parse({"--stats", "a", "--html", "p/run.html", "b", "--strict"},
                    &line, &error))
      << error;
  EXPECT_TRUE(line.run.stats && line.strict);
  EXPECT_EQ(line.run.html_path, "p/run.html");
  EXPECT_FALSE(line.run.picture);  // only Python asks for it alone
}

// The options as given, each with a value given as the next word, for the
// run's page; the two roots, "--" and nothing else among them.
TEST(ParseCommandLine, KeepsTheOptionWordsForThePage) {
  // Words are kept as typed, not in a normal form: "-qk" stays one word, "-j" and "3" stay two,
  // and a space inside "--classes=a b" splits nothing. In the third row "--a" follows "--", so it
  // is a root and is left out.
  const struct {
    std::initializer_list<const char*> args;
    std::vector<std::string> words;
  } cases[] = {
      {{"a", "b"}, {}},
      {{"-qk", "a", "--html", "p.html", "b", "--dedupe=0.5"},
       {"-qk", "--html", "p.html", "--dedupe=0.5"}},
      {{"-j", "3", "--stats", "--", "--a", "b"}, {"-j", "3", "--stats"}},
      {{"--classes=a b", "a", "b"}, {"--classes=a b"}},
  };
  for (const auto& c : cases) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(parse(c.args, &line, &error)) << error;
    EXPECT_EQ(line.run.option_words, c.words) << *c.args.begin();
  }
}

TEST(ParseCommandLine, NoOptionIsThePlainRun) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse({"in", "out", "ignored"}, &line, &error));
  EXPECT_EQ(line.in_root, "in");
  EXPECT_EQ(line.out_root, "out");
  // The comparison with a default RunOptions shows that parsing adds nothing of its own; the check
  // after it pins what that default is.
  const RunOptions plain;
  EXPECT_EQ(line.run.image_exts, plain.image_exts);
  EXPECT_EQ(line.run.image_exts, std::vector<std::string>{".jpg"});
  EXPECT_FALSE(line.run.dry_run || line.run.keep_going || line.run.image_sets ||
               line.run.sync || line.quiet || line.run.keep_empty);
  EXPECT_TRUE(line.run.report_path.empty());
  // 0 means that no --jobs was given. It cannot be asked for, since --jobs=0 is refused, and
  // workers_for_jobs() turns it into default_workers().
  EXPECT_EQ(line.jobs, 0u);
}

TEST(ParseCommandLine, DoubleDashEndsOptionsWhateverTheEnvironment) {
  // With POSIXLY_CORRECT set, getopt stops looking for options at the first word that is none. The
  // second pass sets it to show that "-q" after the root "in" still counts.
  for (const bool posixly_correct : {false, true}) {
    if (posixly_correct) setenv("POSIXLY_CORRECT", "1", 1);
    CommandLine line;
    std::string error;
    // After "--" every word is a root: "-x" becomes OUT_ROOT, and "--help" is a third root that is
    // passed over, so the parse succeeds as a run.
    ASSERT_TRUE(parse({"in", "-q", "--", "-x", "--help"}, &line, &error))
        << error;
    EXPECT_TRUE(line.quiet) << "options after a root still count";
    EXPECT_EQ(line.in_root, "in");
    EXPECT_EQ(line.out_root, "-x");
    // A lone "-" is a root name rather than an option, and "./-y" is one because it does not start
    // with '-'.
    ASSERT_TRUE(parse({"-", "./-y"}, &line, &error));
    EXPECT_EQ(line.in_root, "-");
    EXPECT_EQ(line.out_root, "./-y");
    // The environment belongs to the whole process, so the variable is taken out again before
    // other tests parse.
    unsetenv("POSIXLY_CORRECT");
  }
}

TEST(ParseCommandLine, HelpAndVersionWin) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse({"in", "--help", "out"}, &line, &error));
  EXPECT_EQ(line.action, CommandLine::Action::kHelp);
  // --version succeeds with no roots at all, although an empty command line is a usage error; the
  // count of roots must not be checked before the action is known.
  ASSERT_TRUE(parse({"--version"}, &line, &error));
  EXPECT_EQ(line.action, CommandLine::Action::kVersion);
}

TEST(ParseCommandLine, UsageErrorsSayWhatIsWrongOnOneLine) {
  // The cause and the synopsis share the first line, and kTryHelp, which brings its own newline,
  // is the second. Only a plain lack of roots is answered with kUsage alone, without this tail.
  const std::string tail =
      std::string("; usage: ") + kUsageSynopsis + "\n" + kTryHelp;
  // An unknown option is named without its "=1", and an abbreviation that lacks its value is named
  // as typed, "--re". A bad number is reported under the long name even for "-j". In "-j -1" the
  // next word is taken as the value despite its '-', and then refused as a number. "--st" fits
  // both --stats and --strict, and an ambiguous abbreviation is reported as unrecognized.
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
      {{"--html=", "a", "b"},
       "annosift: --html: the file name is empty" + tail},
      {{"--progress=sometimes", "a", "b"},
       "annosift: --progress: not one of auto, always, never: 'sometimes'" +
           tail},
      {{"--progress=", "a", "b"},
       "annosift: --progress: not one of auto, always, never: ''" + tail},
      {{"a", "b", "--progress"},
       "annosift: --progress: a value is needed" + tail},
      {{"--stats=1", "a", "b"}, "annosift: --stats: takes no value" + tail},
      {{"--st", "a", "b"}, "annosift: unrecognized option '--st'" + tail},
  };
  for (const auto& c : cases) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(parse(c.args, &line, &error));
    // The whole text is compared, so a changed word in a message or in the synopsis shows up here.
    EXPECT_EQ(error, c.error);
  }
}

TEST(ParseCommandLine, ImageExtensionsMustStartWithADotAndHoldNoSlash) {
  // Each item of the list is checked by itself, and an empty one is refused wherever it stands:
  // ".jpg," has one at the end, ",.jpg" at the start and ".jpg,,.png" in the middle.
  for (const char* bad :
       {"", "jpg", ".jpg,", ",.jpg", ".jpg,,.png", "./x", ".a/b"}) {
    CommandLine line;
    std::string error;
    // The string is named so that the pointer from c_str() stays valid through the call to
    // parse().
    const std::string option = std::string("--image-ext=") + bad;
    EXPECT_FALSE(parse({option.c_str(), "a", "b"}, &line, &error)) << bad;
    // Only the option's name is looked for, as the wording may differ between these causes.
    EXPECT_NE(error.find("--image-ext: "), std::string::npos) << error;
  }
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse({"--image-ext", ".", "a", "b"}, &line, &error)) << error;
  // A lone dot meets both rules, since it starts with a dot and holds no slash.
  EXPECT_EQ(line.run.image_exts, std::vector<std::string>{"."});
}

TEST(ParseCommandLine, RepairOptionsFillTheRules) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse({"--clip", "--min-size=3", "--max-aspect", "20.25",
                     "--classes=person,car", "--rename=persn=person,dog=cat",
                     "--dedupe=0.75", "a", "b"},
                    &line, &error))
      << error;
  const RuleOptions& rules = line.run.rules;
  EXPECT_TRUE(rules.clip);
  EXPECT_EQ(rules.min_size, 3u);
  EXPECT_TRUE(rules.shape);
  // The number is kept as its digits and a count of decimals, so nothing is rounded: 20.25 is 2025
  // with 2 decimals.
  EXPECT_EQ(rules.max_aspect.numerator, 2025u);
  EXPECT_EQ(rules.max_aspect.decimals, 2);
  EXPECT_TRUE(rules.keep_classes);
  // The set is sorted, so "person,car" compares equal to car, person; the order of the list is not
  // kept.
  EXPECT_EQ(rules.classes,
            (std::set<std::string, std::less<>>{"car", "person"}));
  EXPECT_EQ(rules.rename, (std::map<std::string, std::string, std::less<>>{
                              {"dog", "cat"}, {"persn", "person"}}));
  EXPECT_TRUE(rules.dedupe);
  // The overlap limit has the same form: 0.75 is 75 with 2 decimals.
  EXPECT_EQ(rules.dedupe_iou, (OverlapLimit{75, 2}));

  // --dedupe alone is the same box; the next word is no value of it.
  ASSERT_TRUE(parse({"--dedupe", "--max-aspect=off", "a", "b"}, &line, &error));
  EXPECT_TRUE(line.run.rules.dedupe);
  // Without a value the limit is that of a default OverlapLimit, not the 0.75 that the parse
  // before left in `line`.
  EXPECT_EQ(line.run.rules.dedupe_iou, OverlapLimit());
  EXPECT_FALSE(line.run.rules.shape);
  EXPECT_EQ(line.in_root, "a");

  // The defaults, given, are the plain rules.
  ASSERT_TRUE(
      parse({"--min-size=1", "--max-aspect=6", "a", "b"}, &line, &error));
  EXPECT_TRUE(line.run.rules == RuleOptions());
  ASSERT_TRUE(parse({"--max-aspect=06.000", "a", "b"}, &line, &error));
  // The digits are taken as written: "06.000" becomes 6000 with 3 decimals. A leading zero changes
  // nothing, while trailing zeros are not trimmed.
  EXPECT_TRUE(line.run.rules.max_aspect.numerator == 6000 &&
              line.run.rules.max_aspect.decimals == 3);
}

TEST(ParseCommandLine, RepairOptionsRefuseBadValues) {
  // Every refusal in the table ends in this tail; the rows hold only the part before it.
  const std::string tail =
      std::string("; usage: ") + kUsageSynopsis + "\n" + kTryHelp;
  // The upper bound itself is allowed, so the table tries the number one above it,
  // 9007199254740993.
  const std::string min_size =
      "annosift: --min-size: not a whole number from 1 to 9007199254740992: ";
  // Digits on both sides of the point count together: 1234567890.123456789 has 10 + 9 = 19 and is
  // refused. 1.000 is refused as well, because its value is 1 and not above it.
  const std::string aspect =
      "annosift: --max-aspect: not 'off' or a number above 1 of at most 18 "
      "digits: ";
  const std::string iou =
      "annosift: --dedupe: not a number above 0 and at most 1: ";
  // For lists, --classes quotes the whole list while --rename quotes the one bad item, so the gap
  // in "a=b,,c=d" is shown as ''. A value that starts with '@' names a file to read instead: one
  // path here does not exist, the other is a directory.
  const struct {
    const char* arg;
    std::string error;
  } cases[] = {
      {"--min-size=0", min_size + "'0'"},
      {"--min-size=9007199254740993", min_size + "'9007199254740993'"},
      {"--min-size=2.5", min_size + "'2.5'"},
      {"--max-aspect=1", aspect + "'1'"},
      {"--max-aspect=1.000", aspect + "'1.000'"},
      {"--max-aspect=0.5", aspect + "'0.5'"},
      {"--max-aspect=-7", aspect + "'-7'"},
      {"--max-aspect=6e1", aspect + "'6e1'"},
      {"--max-aspect=.", aspect + "'.'"},
      {"--max-aspect=1234567890.123456789", aspect + "'1234567890.123456789'"},
      {"--max-aspect=Off", aspect + "'Off'"},
      {"--dedupe=0", iou + "'0'"},
      {"--dedupe=1.01", iou + "'1.01'"},
      {"--dedupe=", iou + "''"},
      {"--dedupe=nan", iou + "'nan'"},
      {"--classes=", "annosift: --classes: an empty name in ''"},
      {"--classes=a,,b", "annosift: --classes: an empty name in 'a,,b'"},
      {"--rename=a", "annosift: --rename: not OLD=NEW: 'a'"},
      {"--rename=a=", "annosift: --rename: not OLD=NEW: 'a='"},
      {"--rename==b", "annosift: --rename: not OLD=NEW: '=b'"},
      {"--rename=a=b,,c=d", "annosift: --rename: not OLD=NEW: ''"},
      {"--rename=a=b,a=c", "annosift: --rename: 'a' is renamed twice"},
      {"--classes=@/nonexistent/list",
       "annosift: --classes: cannot read '/nonexistent/list': No such file or "
       "directory"},
      {"--rename=@/",
       "annosift: --rename: cannot read '/': not a regular file"},
      {"--clip=1", "annosift: --clip: takes no value"},
  };
  for (const auto& c : cases) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(parse({c.arg, "a", "b"}, &line, &error)) << c.arg;
    EXPECT_EQ(error, c.error + tail);
  }
}

TEST(ParseCommandLine, ImageCheckOptionsSetTheLevel) {
  // --fix-size needs at least the header check and raises kNone to kHeader, but it must not lower
  // kDecode. The two orders of --fix-size and --check-images=decode therefore give the same level.
  const struct {
    std::vector<const char*> args;
    ImageCheck level;
    bool fix_size;
  } cases[] = {
      {{}, ImageCheck::kNone, false},
      {{"--check-images"}, ImageCheck::kHeader, false},
      {{"--check-images=header"}, ImageCheck::kHeader, false},
      {{"--check-images=decode"}, ImageCheck::kDecode, false},
      {{"--fix-size"}, ImageCheck::kHeader, true},
      {{"--fix-size", "--check-images=decode"}, ImageCheck::kDecode, true},
      {{"--check-images=decode", "--fix-size"}, ImageCheck::kDecode, true},
      {{"--ch", "--fix"}, ImageCheck::kHeader, true},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args = c.args;
    // The roots go last, right after the options, so "a" would be lost if an option took the next
    // word as its optional value. They also make args[0] exist for the row without options.
    args.insert(args.end(), {"a", "b"});
    CommandLine line;
    std::string error;
    ASSERT_TRUE(parse(args, &line, &error)) << error;
    EXPECT_EQ(line.run.check_images, c.level) << args[0];
    EXPECT_EQ(line.run.fix_size, c.fix_size) << args[0];
    EXPECT_EQ(line.in_root, "a");
  }
  CommandLine line;
  std::string error;
  for (const char* bad :
       {"--check-images=full", "--check-images=", "--check-images=Header"}) {
    EXPECT_FALSE(parse({bad, "a", "b"}, &line, &error)) << bad;
    // The text is cut at the first ';', where the usage tail begins, so only the cause is
    // compared.
    EXPECT_EQ(error.substr(0, error.find(';')),
              "annosift: --check-images: not 'header' or 'decode': '" +
                  std::string(bad + std::strlen("--check-images=")) + "'");
  }
  EXPECT_FALSE(parse({"--fix-size=1", "a", "b"}, &line, &error));
}

// An optional value is given only after '='. A word after the option that
// looks like its value would be the input root: a usage error that says so.
TEST(ParseCommandLine, AnOptionalValueAfterASpaceIsRefused) {
  // The message gives the option's full name even when it was abbreviated, as in the row with
  // "--de".
  const std::string dedupe =
      "annosift: --dedupe: a value is given only after '=' (--dedupe=IOU), "
      "so ";
  const std::string check =
      "annosift: --check-images: a value is given only after '=' "
      "(--check-images=LEVEL), so ";
  const std::string rest =
      " would be IN_ROOT; write a root of that name as ./NAME or after '--'";
  // For --dedupe any plain number is refused as the next word, even 7, which would be out of range
  // as a value. "1.2.3", "in" and "./0.5" are not numbers and pass as roots. For --check-images
  // the word must match a level exactly, so "Decode" passes. An option that has its value after
  // '=', or is followed by "--", puts no limit on the next word.
  const struct {
    std::vector<const char*> args;
    std::string error;  // "": parsed, with `root` as IN_ROOT
    const char* root;
  } cases[] = {
      {{"--dedupe", "0.5", "b"}, dedupe + "'0.5'" + rest, nullptr},
      {{"--dedupe", "1", "b"}, dedupe + "'1'" + rest, nullptr},
      {{"--dedupe", ".5", "b"}, dedupe + "'.5'" + rest, nullptr},
      {{"--dedupe", "7", "b"}, dedupe + "'7'" + rest, nullptr},
      {{"--de", "0.5", "b"}, dedupe + "'0.5'" + rest, nullptr},
      {{"a", "--dedupe", "0.5"}, dedupe + "'0.5'" + rest, nullptr},
      {{"--check-images", "decode", "b"}, check + "'decode'" + rest, nullptr},
      {{"--check-images", "header", "b"}, check + "'header'" + rest, nullptr},
      {{"--find-duplicates", "exact", "b"},
       "annosift: --find-duplicates: a value is given only after '=' "
       "(--find-duplicates=KIND), so 'exact'" +
           rest,
       nullptr},
      {{"--dedupe", "./0.5", "b"}, "", "./0.5"},
      {{"--dedupe", "--", "0.5", "b"}, "", "0.5"},
      {{"--dedupe=0.5", "0.5", "b"}, "", "0.5"},
      {{"--dedupe", "in", "b"}, "", "in"},
      {{"--dedupe", "1.2.3", "b"}, "", "1.2.3"},
      {{"--check-images", "Decode", "b"}, "", "Decode"},
      {{"--check-images=decode", "decode", "b"}, "", "decode"},
      {{"--dedupe"}, kUsage, nullptr},
  };
  for (const auto& c : cases) {
    CommandLine line;
    std::string error;
    const bool parsed = parse(c.args, &line, &error);
    // An empty expected error marks a row that must parse; its root shows that the word after the
    // option was not swallowed.
    if (c.error.empty()) {
      ASSERT_TRUE(parsed) << c.args[1] << error;
      EXPECT_EQ(line.in_root, c.root);
      continue;
    }
    EXPECT_FALSE(parsed) << c.args[1];
    // The cut is at "; usage" and not at the first ';', because the advice in `rest` has a ';' of
    // its own. kUsage has no such mark, so find() gives npos and the whole text is compared.
    EXPECT_EQ(error.substr(0, error.find("; usage")),
              c.error.substr(0, c.error.find("; usage")));
  }
}

TEST(ParseCommandLine, ListOptionsReadTheirFile) {
  ScratchDir dir;
  // Lines end in LF or CRLF; a lone CR at the end of the file is the name's.
  write_file(dir / "classes", "person\n\ntraffic light\r\ncar\r");
  // In a file the two names are parted by a tab, so a name may hold spaces and '=': "old = name"
  // is one name. Blank lines are passed over.
  write_file(dir / "rename", "persn\tperson\r\nold = name\tnew\n\n");
  write_file(dir / "blank", "\n\n");
  // The first line is good and the second has no tab, so the error has to name the second, 'a=b'.
  write_file(dir / "bad", "a\tb\na=b\n");
  // '/' binds tighter than '+', so the path is put together first and then appended to the option.
  const std::string classes = "--classes=@" + dir / "classes";
  const std::string rename = "--rename=@" + dir / "rename";
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse({classes.c_str(), rename.c_str(), "a", "b"}, &line, &error))
      << error;
  // The CR before LF is gone from "traffic light", while "car\r" keeps its own because no LF
  // follows it.
  EXPECT_EQ(line.run.rules.classes, (std::set<std::string, std::less<>>{
                                        "car\r", "person", "traffic light"}));
  EXPECT_EQ(line.run.rules.rename,
            (std::map<std::string, std::string, std::less<>>{
                {"old = name", "new"}, {"persn", "person"}}));

  const std::string blank = "--classes=@" + dir / "blank";
  EXPECT_FALSE(parse({blank.c_str(), "a", "b"}, &line, &error));
  // A file of blank lines alone is an error rather than an empty list, and the message shows the
  // value with its '@'.
  EXPECT_EQ(error.substr(0, error.find(';')),
            "annosift: --classes: no name in '@" + dir / "blank" + "'");
  const std::string bad = "--rename=@" + dir / "bad";
  EXPECT_FALSE(parse({bad.c_str(), "a", "b"}, &line, &error));
  EXPECT_EQ(error.substr(0, error.find(';')),
            "annosift: --rename: not OLD<TAB>NEW: 'a=b'");
}

TEST(ParseCommandLine, AbbreviationsKeepTheMeaningTheyHadBeforeTheRepairs) {
  CommandLine line;
  std::string error;
  // --d: --dry-run, not --dedupe; --re and --r: --report, not --rename.
  ASSERT_TRUE(parse({"--d", "--re", "r.jsonl", "a", "b"}, &line, &error))
      << error;
  EXPECT_TRUE(line.run.dry_run);
  EXPECT_FALSE(line.run.rules.dedupe);
  EXPECT_EQ(line.run.report_path, "r.jsonl");
  ASSERT_TRUE(parse({"--r=x", "a", "b"}, &line, &error)) << error;
  EXPECT_EQ(line.run.report_path, "x");
  // A value that looks like an abbreviation stays the value.
  ASSERT_TRUE(parse({"--report", "--d", "a", "b"}, &line, &error)) << error;
  EXPECT_EQ(line.run.report_path, "--d");
  // The first parse in this test set dry_run in the same `line`; that it is false now shows that
  // nothing carries over from one parse to the next.
  EXPECT_FALSE(line.run.dry_run);
  // In "-nj" the last letter takes the next word, 2, as its value. After "--" the word "--d" is a
  // root and is not expanded.
  ASSERT_TRUE(parse({"-nj", "2", "--", "--d", "b"}, &line, &error)) << error;
  EXPECT_EQ(line.in_root, "--d");
  // The new options have abbreviations of their own.
  ASSERT_TRUE(
      parse({"--ren=a=b", "--de", "--cla=a", "--cli", "a", "b"}, &line, &error))
      << error;
  // One pair came from "--ren=a=b": the first '=' ends the option's name and the second parts OLD
  // from NEW.
  EXPECT_EQ(line.run.rules.rename.size(), 1u);
  EXPECT_TRUE(line.run.rules.dedupe && line.run.rules.clip &&
              line.run.rules.keep_classes);
  // Two older options still make an abbreviation ambiguous.
  EXPECT_FALSE(parse({"--image", ".png", "a", "b"}, &line, &error));
  // --c stays ambiguous, as before --check-images.
  EXPECT_FALSE(parse({"--c", "a", "b"}, &line, &error));
  // --k and --keep: --keep-going, not --keep-empty, which --keep-e names.
  for (const char* keep : {"--k", "--keep"}) {
    line = CommandLine();
    ASSERT_TRUE(parse({keep, "a", "b"}, &line, &error)) << error;
    EXPECT_TRUE(line.run.keep_going) << keep;
    EXPECT_FALSE(line.run.keep_empty) << keep;
  }
  line = CommandLine();
  ASSERT_TRUE(parse({"--keep-e", "a", "b"}, &line, &error)) << error;
  EXPECT_TRUE(line.run.keep_empty);
  EXPECT_FALSE(line.run.keep_going);
}

// Each format at most once, in any order; anything else is a usage error.
TEST(ParseCommandLine, ExportTakesEachFormatAtMostOnce) {
  // The order of the formats does not matter, since each one only sets a flag of its own.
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
  // Names are matched exactly, so "COCO" fails, and a comma is the only separator, so "coco yolo"
  // is one unknown name. Empty items and repeats are refused too, even when the repeats are not
  // side by side.
  for (const char* bad : {"", "bogus", "COCO", "coco,", ",yolo", "coco,coco",
                          "yolo,coco,yolo", "coco yolo", "pascal"}) {
    CommandLine line;
    std::string error;
    const std::string option = std::string("--export=") + bad;
    EXPECT_FALSE(parse({option.c_str(), "a", "b"}, &line, &error)) << bad;
    // One message covers every cause and quotes the whole list, not the item at fault.
    EXPECT_EQ(error,
              "annosift: --export: not a comma-separated list of the "
              "formats coco, yolo and voc, each at most once: '" +
                  std::string(bad) + "'; usage: " + kUsageSynopsis + "\n" +
                  kTryHelp);
  }
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse({"a", "b"}, &line, &error));
  EXPECT_FALSE(line.run.exports.any());
}

// A plan the parser takes is the run's; a bad one, or --image-sets beside
// it, is a usage error that says why.
TEST(ParseCommandLine, SplitTakesAPlanAndNotTheCarriedLists) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(
      parse({"--split=train=0.75,val=0.25:seed=9", "a", "b"}, &line, &error))
      << error;
  ASSERT_TRUE(line.run.split.has_value());
  // This check is fatal because the next lines index the second share.
  ASSERT_EQ(line.run.split->shares.size(), 2u);
  EXPECT_EQ(line.run.split->shares[1].name, "val");
  // An exact comparison holds here because 0.25 has an exact binary form.
  EXPECT_EQ(line.run.split->shares[1].fraction, 0.25);
  EXPECT_EQ(line.run.split->seed, 9u);
  // The expected texts are beginnings of messages. For "train=1" only the option's name is pinned,
  // not the reason.
  const struct {
    std::vector<const char*> args;
    std::string error;
  } bad[] = {
      {{"--split=train=0.6,val=0.6", "a", "b"},
       "annosift: --split: the fractions add up to 1.2, not 1: "
       "'train=0.6,val=0.6'"},
      {{"--split=train=1", "a", "b"}, "annosift: --split: "},
      {{"--image-sets", "--split=train=0.5,val=0.5", "a", "b"},
       "annosift: --split: writes the split lists that --image-sets would "
       "carry over"},
  };
  for (const auto& c : bad) {
    // The bad plans go into `other`, so `line` still holds the plan parsed above.
    CommandLine other;
    EXPECT_FALSE(parse(c.args, &other, &error)) << c.args[0];
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    EXPECT_NE(error.find("; usage: "), std::string::npos) << error;
  }
  ASSERT_TRUE(parse({"a", "b"}, &line, &error));
  // `line` had a plan until this last parse, so an empty one here shows that parsing clears it.
  EXPECT_FALSE(line.run.split.has_value());
}

TEST(HelpText, ListsEveryOptionOfTheTable) {
  const std::string help = help_text();
  for (size_t k = 0; k < kOptionCount; ++k) {
    const OptionRow& option = kOptionTable[k];
    // The heading is built as the help prints it, such as "--jobs=N", so a wrong value name fails
    // here as well as an absent option.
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
  // Walks the text line by line. The help must end in a newline: without one, find() would give
  // npos and end + 1 would wrap round to 0.
  size_t start = 0;
  while (start < help.size()) {
    const size_t end = help.find('\n', start);
    // The newline is not counted, so a line may be 79 characters wide.
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    start = end + 1;
  }
}

TEST(OptionTable, EveryRowHasNamesOfItsOwnAndIsApplied) {
  std::set<std::string> long_names;
  std::set<char> short_names;
  for (size_t k = 0; k < kOptionCount; ++k) {
    const OptionRow& row = kOptionTable[k];
    // insert() reports false in `second` when the name is already in the set, which is how a
    // repeated name is found.
    EXPECT_TRUE(long_names.insert(row.long_name).second) << row.long_name;
    if (row.short_name != 0) {
      EXPECT_TRUE(short_names.insert(row.short_name).second) << row.long_name;
    }
    EXPECT_NE(row.apply, nullptr) << row.long_name;
    // An optional value still needs a name, since the help shows a value only through value_name.
    EXPECT_TRUE(row.value_name != nullptr || !row.value_optional)
        << row.long_name;
  }
}

// The help gives --jobs the bounds that parsing holds it to.
TEST(HelpText, StatesTheBoundsOfJobsThatParsingHolds) {
  EXPECT_NE(help_text().find("(N from 1 to 1024)"), std::string::npos)
      << help_text();
  CommandLine line;
  std::string error;
  // Both bounds are themselves allowed; the loop after this one tries the first number outside
  // each.
  for (const char* jobs : {"--jobs=1", "--jobs=1024"}) {
    EXPECT_TRUE(parse({jobs, "a", "b"}, &line, &error)) << jobs << error;
  }
  for (const char* jobs : {"--jobs=0", "--jobs=1025"}) {
    EXPECT_FALSE(parse({jobs, "a", "b"}, &line, &error)) << jobs;
  }
}

TEST(WorkersForJobs, OneJobIsTheCallingThreadAlone) {
  // With one job no worker threads are started, as the caller does the work itself; from two up
  // the count is passed on unchanged.
  EXPECT_EQ(workers_for_jobs(1), 0u);
  EXPECT_EQ(workers_for_jobs(5), 5u);
  EXPECT_EQ(workers_for_jobs(0), default_workers());
}

}  // namespace
}  // namespace annosift
