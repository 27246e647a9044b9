/*
 * Checks how list options are split, limited and refused, given as comma text, as a file or as
 * separate items. The splitting tests go through items_of(), which turns an outcome into a vector
 * of strings, so that accepted items and an error are compared in the same way. Tests that parse
 * classes or pairs reuse one RuleOptions across calls, which works because each parser clears the
 * names or pairs it fills before it starts.
 */
#include "cli/list_option.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"

namespace annosift {
namespace {

// The items parse_list() hands over for `value`, each as "<item>" or, from
// a file, "f:<item>"; or "error: <cause>".
std::vector<std::string> items_of(const std::string& value) {
  std::vector<std::string> items;
  std::string cause;
  const auto take = [&](std::string_view item, bool from_file, std::string*) {
    // The mark tells a line of a file from a comma item, so a value read the wrong way shows up as
    // a mismatch.
    items.push_back((from_file ? "f:" : "") + std::string(item));
    return true;
  };
  if (!parse_list(value, "item", take, &cause)) return {"error: " + cause};
  return items;
}

TEST(ParseList, SplitsCommasOrTheLinesOfAFile) {
  ScratchDir dir;
  const struct {
    const char* value;  // "@" names a file of `file`
    const char* file;   // the file's content
    std::vector<std::string> items;
  } cases[] = {
      {"a", nullptr, {"a"}},
      {"a,b", nullptr, {"a", "b"}},
      {"a,", nullptr, {"a", ""}},
      {",", nullptr, {"", ""}},
      {"", nullptr, {""}},
      {"a b\tc", nullptr, {"a b\tc"}},
      {"@", "a\nb", {"f:a", "f:b"}},
      {"@", "a\r\nb\n", {"f:a", "f:b"}},
      {"@", "a,b\n\n\nc\r", {"f:a,b", "f:c\r"}},
      {"@", "\r\n", {"error: no item in '@FILE'"}},
      {"@", "\n\n", {"error: no item in '@FILE'"}},
      {"@", "", {"error: no item in '@FILE'"}},
  };
  for (const auto& c : cases) {
    std::string value = c.value;
    std::vector<std::string> want = c.items;
    // A null `file` leaves the value as it stands, while "" writes an empty file, so the two must
    // stay apart.
    if (c.file != nullptr) {
      write_file(dir / "list", c.file);
      value += dir / "list";
      for (std::string& item : want) {
        // The path is known only at run time, so the five characters "@FILE" give way to the real
        // value, '@' included, as the cause quotes it.
        const size_t at = item.find("@FILE");
        if (at != std::string::npos) item.replace(at, 5, value);
      }
    }
    EXPECT_EQ(items_of(value), want) << c.value << (c.file ? c.file : "");
  }
}

TEST(ParseList, RefusesAFileBeyondTheLimit) {
  ScratchDir dir;
  const std::string at_limit(kMaxListFileBytes, '\n');
  // Exactly at the limit: 16777214 line feeds and the two bytes of "a\n" make 16777216. The empty
  // lines are skipped, which leaves one item.
  write_file(dir / "full", std::string(kMaxListFileBytes - 2, '\n') + "a\n");
  EXPECT_EQ(items_of("@" + dir / "full"), std::vector<std::string>{"f:a"});
  // One byte more than the limit, the smallest file that is refused.
  write_file(dir / "over", at_limit + "a");
  EXPECT_EQ(items_of("@" + dir / "over"),
            std::vector<std::string>{"error: '" + dir / "over" +
                                     "' holds more than 16 MiB, the most a "
                                     "list file may hold"});
  EXPECT_EQ(items_of("@" + dir / "missing"),
            std::vector<std::string>{"error: cannot read '" + dir / "missing" +
                                     "': No such file or directory"});
}

// However long the line, the error quotes its start alone.
TEST(ParseList, ErrorsQuoteTheStartOfALongLine) {
  ScratchDir dir;
  // 1048576 bytes without a tab: parse_rename() takes a -> b from the line before, then refuses
  // this one.
  const std::string line(1 << 20, 'x');
  write_file(dir / "rename", "a\tb\n" + line + "\n");
  RuleOptions rules;
  std::string cause;
  EXPECT_FALSE(parse_rename("@" + dir / "rename", &rules, &cause));
  EXPECT_EQ(cause, "not OLD<TAB>NEW: '" + line.substr(0, 60) + "...'");
  // Both lines have the same OLD, so the second insertion into the map fails.
  write_file(dir / "twice", line + "\ta\n" + line + "\tb\n");
  EXPECT_FALSE(parse_rename("@" + dir / "twice", &rules, &cause));
  EXPECT_EQ(cause, "'" + line.substr(0, 60) + "...' is renamed twice");
  // The first item is already empty; the cause quotes the whole value here, not the item.
  const std::string commas(1000, ',');
  EXPECT_FALSE(parse_classes(commas, &rules, &cause));
  EXPECT_EQ(cause, "an empty name in '" + commas.substr(0, 60) + "...'");
}

}  // namespace
}  // namespace annosift

namespace annosift {
namespace {

// Items are taken whole: what the comma lists and files would split or
// read stays part of the name.
TEST(ListItems, AreTakenWhole) {
  RuleOptions rules;
  std::string cause;
  // The second "a,b" is accepted but adds nothing to class_order.
  ASSERT_TRUE(classes_from_items({"a,b", "@list", "a,b", "c"}, &rules, &cause));
  EXPECT_EQ(rules.class_order, (std::vector<std::string>{"a,b", "@list", "c"}));
  EXPECT_TRUE(rules.keep_classes);
  ASSERT_TRUE(rename_from_items({"x=y", "z", "a\tb", "c,d"}, &rules, &cause));
  EXPECT_EQ(rules.rename, (std::map<std::string, std::string, std::less<>>{
                              {"a\tb", "c,d"}, {"x=y", "z"}}));
  const struct {
    std::vector<std::string> items;
    bool classes;  // else rename
    std::string cause;
  } bad[] = {
      {{}, true, "no name"},
      {{"a", ""}, true, "an empty name"},
      {{}, false, "no pair"},
      {{"a", ""}, false, "an empty name"},
      {{"", "a"}, false, "an empty name"},
      {{"a", "b", "c"}, false, "a name without its pair"},
      {{"a", "b", "a", "c"}, false, "'a' is renamed twice"},
  };
  for (const auto& c : bad) {
    // Cleared so that a cause left by the case before cannot pass for this one.
    cause.clear();
    EXPECT_FALSE(c.classes ? classes_from_items(c.items, &rules, &cause)
                           : rename_from_items(c.items, &rules, &cause));
    EXPECT_EQ(cause, c.cause);
  }
}

}  // namespace
}  // namespace annosift
