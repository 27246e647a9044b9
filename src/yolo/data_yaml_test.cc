/*
 * Tests the readers of data.yaml and classes.txt and the rewriting of data.yaml for a moved
 * dataset. Samples that must be accepted go through both read_data_yaml and PyYAML, run as a child
 * process, and the two results are compared after PyYAML's JSON is brought to the same shape.
 * Refused samples are checked against the exact text of the failure, so a reworded message has to
 * be changed here too. The moving tests first read a text and then hand that same text on with the
 * places found in it, since a place is a byte range of the text it came from.
 */
#include "yolo/data_yaml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"

namespace annosift {
namespace {

// What PyYAML, an independent reader, makes of `text`: the document as
// JSON, or null when it refuses it.
nlohmann::json pyyaml(const std::string& text) {
  ScratchDir dir;
  write_file(dir / "data.yaml", text);
  // The Python program stands between the shell's single quotes, so it can use double quotes only.
  // The file's path follows as sys.argv[1].
  const std::string command =
      "python3 -c 'import json, sys, yaml\n"
      "print(json.dumps(yaml.safe_load(open(sys.argv[1], encoding=\"utf-8\")"
      ")))' " +
      dir / "data.yaml";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return nullptr;
  std::string out;
  char buffer[4096];
  // The output is read to its end before pclose waits for the child; a child still writing to a
  // full pipe could not finish otherwise.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, n);
  }
  // An exception in Python, such as a YAML syntax error, ends it with a nonzero status. That
  // becomes JSON null, which the callers catch by asserting is_object().
  if (pclose(pipe) != 0) return nullptr;
  return nlohmann::json::parse(out);
}

std::vector<std::string> values(const std::vector<YamlPlace>& places) {
  std::vector<std::string> out;
  for (const YamlPlace& place : places) out.push_back(place.value);
  return out;
}

// PyYAML's split as a list: a scalar is a list of one.
std::vector<std::string> pyyaml_split(const nlohmann::json& split) {
  // Null stands both for a key without a value, like "test:" in the first sample, and for a key
  // the document lacks, which the caller passes as null.
  if (split.is_null()) return {};
  if (split.is_string()) return {split.get<std::string>()};
  return split.get<std::vector<std::string>>();
}

std::vector<std::string> pyyaml_names(const nlohmann::json& names) {
  if (names.is_array()) return names.get<std::vector<std::string>>();
  // JSON object keys are strings, and their iteration order is that of text, with "10" before "2",
  // so each name is placed by its parsed key. {1: b, 0: a} gives {"a", "b"}. An index not below
  // the number of names makes at() throw.
  std::vector<std::string> out(names.size());
  for (const auto& [key, value] : names.items()) {
    out.at(std::stoul(key)) = value.get<std::string>();
  }
  return out;
}

// Files as datasets write them; each must read as PyYAML reads it.
const char* const kReadable[] = {
    // As Ultralytics writes it.
    "# COCO8 dataset\n"
    "path: ../datasets/coco8 # dataset root dir\n"
    "train: images/train # train images (relative to 'path')\n"
    "val: images/val\n"
    "test: # optional\n"
    "\n"
    "# Classes\n"
    "names:\n"
    "  0: person\n"
    "  1: bicycle\n"
    "  2: traffic light\n",
    // As Roboflow writes it, with a block of its own.
    "train: ../train/images\r\n"
    "val: ../valid/images\r\n"
    "test: ../test/images\r\n"
    "\r\n"
    "nc: 3\r\n"
    "names: ['cat', 'dog', \"it's\"]\r\n"
    "\r\n"
    "roboflow:\r\n"
    "  workspace: someone\r\n"
    "  url: https://universe.roboflow.com/x/y/1\r\n"
    "  nested: {a: [1, 2], b: &anchor c}\r\n",
    // Block lists, at the key's indentation and below it; several splits.
    "---\n"
    "train:\n"
    "- images/a\n"
    "- 'images/b c'\n"
    "val: [images/v1, \"images/v2\"]\n"
    "names:\n"
    "    - \"caf\\u00e9\"\n"
    "    - 'l''eau'\n"
    "    - plain # comment\n",
    // A flow map of names, out of order.
    "path: /data/set\n"
    "train: /data/set/images/train\n"
    "names: {1: b, 0: a}\n"
    "download: |\n"
    "  echo anything: [at all\n",
};

TEST(DataYaml, ReadsAsPyYamlDoes) {
  for (const char* text : kReadable) {
    DataYaml yaml;
    const Status s = read_data_yaml(text, "data.yaml", &yaml);
    ASSERT_TRUE(s.ok()) << s.ToString() << "\n" << text;
    const nlohmann::json expected = pyyaml(text);
    // A sample PyYAML refuses has no reference to compare with, so it fails here and not in the
    // comparisons below.
    ASSERT_TRUE(expected.is_object()) << text;
    EXPECT_EQ(yaml.names, pyyaml_names(expected["names"])) << text;
    for (const auto& [key, split] :
         {std::pair{"train", &yaml.train}, std::pair{"val", &yaml.val},
          std::pair{"test", &yaml.test}}) {
      // The key is looked up only after contains(), because operator[] on a const JSON object must
      // not be given a missing key.
      EXPECT_EQ(values(*split),
                pyyaml_split(expected.contains(key) ? expected[key] : nullptr))
          << key << " in\n"
          << text;
    }
    if (expected.contains("path")) {
      ASSERT_TRUE(yaml.path.has_value());
      EXPECT_EQ(yaml.path->value, expected["path"]);
    } else {
      EXPECT_FALSE(yaml.path.has_value());
    }
  }
}

// A place's range covers the quotes while its value does not: '/in' spans bytes 6 to 11, five
// bytes for a value of three. Items of a flow list have ranges of their own, without the brackets,
// commas or spaces around them.
TEST(DataYaml, PlacesAreTheScalarsAsWritten) {
  const std::string text = "path: '/in'  # root\nval: [a, \"b\"]\nnames: [x]\n";
  DataYaml yaml;
  ASSERT_TRUE(read_data_yaml(text, "data.yaml", &yaml).ok());
  const auto span = [&](const YamlPlace& place) {
    return text.substr(place.begin, place.end - place.begin);
  };
  EXPECT_EQ(span(*yaml.path), "'/in'");
  ASSERT_EQ(yaml.val.size(), 2u);
  EXPECT_EQ(span(yaml.val[0]), "a");
  EXPECT_EQ(span(yaml.val[1]), "\"b\"");
}

// A text that must fail, and the whole cause expected for it.
struct Refused {
  const char* text;
  const char* cause;
};

TEST(DataYaml, RefusesWhatItCannotReadWhole) {
  const Refused cases[] = {
      {"train: a\n", "no 'names': the classes are not named"},
      {"names: [a, b]\nnc: 3\n", "line 1: nc is 3 but names has 2"},
      {"nc: two\nnames: [a]\n", "line 1: nc is not a whole number: 'two'"},
      {"names: [a,\n  b]\n",
       "line 1: a list over several lines: beyond the YAML annosift reads (see "
       "docs/formats.md)"},
      {"names: &n [a]\n",
       "line 1: a value starting with '&': beyond the YAML annosift reads "
       "(see docs/formats.md)"},
      {"names: |\n  a\n",
       "line 1: a value starting with '|': beyond the YAML annosift reads "
       "(see docs/formats.md)"},
      {"names:\n  0: a\n  2: c\n", "line 1: names: no class 1"},
      {"names:\n  0: a\n  0: b\n",
       "line 1: names: '0' is not a class index or stands twice"},
      {"names:\n  - a\n  - [b]\n",
       "line 3: a nested list or map: beyond the YAML annosift reads (see "
       "docs/formats.md)"},
      {"names: [a]\nnames: [b]\n", "line 2: 'names' stands twice"},
      {"names: a\n", "line 1: names is not a list or a map"},
      {"names: [\"a\\nb\"]\n", "line 1: names: a name holds a line feed"},
      {"train: {a: b}\nnames: [a]\n",
       "line 1: a split is a map, not a place or a list"},
  };
  for (const Refused& c : cases) {
    DataYaml yaml;
    const Status s = read_data_yaml(c.text, "in/data.yaml", &yaml);
    EXPECT_EQ(s.code(), Status::Code::kBadContent) << c.text;
    // The file is carried by path() alone; the cause does not repeat it.
    EXPECT_EQ(s.path(), "in/data.yaml");
    EXPECT_EQ(s.cause(), c.cause) << c.text;
  }
}

TEST(MovedDataYaml, PointsAtTheOutputAndKeepsTheRest) {
  // /in/settle/x begins with the characters of /in/set but lies outside that folder, so a bare
  // prefix match would wrongly move it. The url under roboflow equals the root exactly and still
  // stays, as it belongs to a skipped key. The quotes in the output root make the escaping
  // visible.
  const std::string text =
      "# mine\n"
      "path: /in/set  # root\n"
      "train: /in/set/images/train\n"
      "val: [images/val, '/in/set/images/extra', /in/settle/x]\n"
      "names: {0: a}\n"
      "roboflow:\n"
      "  url: /in/set\n";
  DataYaml yaml;
  ASSERT_TRUE(read_data_yaml(text, "data.yaml", &yaml).ok());
  const std::string moved =
      moved_data_yaml(text, yaml, "/in/set", "/out/my \"set\"");
  EXPECT_EQ(moved,
            "# mine\n"
            "path: \"/out/my \\\"set\\\"\"  # root\n"
            "train: \"/out/my \\\"set\\\"/images/train\"\n"
            "val: [images/val, \"/out/my \\\"set\\\"/images/extra\", "
            "/in/settle/x]\n"
            "names: {0: a}\n"
            "roboflow:\n"
            "  url: /in/set\n");
  // Reading the result back with PyYAML shows that the escaped scalars are valid YAML for another
  // reader, beyond matching the expected bytes.
  const nlohmann::json read = pyyaml(moved);
  ASSERT_TRUE(read.is_object());
  EXPECT_EQ(read["path"], "/out/my \"set\"");
  EXPECT_EQ(read["train"], "/out/my \"set\"/images/train");
  EXPECT_EQ(read["val"][1], "/out/my \"set\"/images/extra");
  EXPECT_EQ(read["roboflow"]["url"], "/in/set");
}

// A relative place and no path key leave nothing to replace, so the text must come back byte for
// byte.
TEST(MovedDataYaml, NothingToMoveIsTheSameText) {
  const std::string text = "train: images/train\nnames: [a]\n";
  DataYaml yaml;
  ASSERT_TRUE(read_data_yaml(text, "data.yaml", &yaml).ok());
  EXPECT_EQ(moved_data_yaml(text, yaml, "/in", "/out"), text);
}

TEST(ClassNames, OneALine) {
  std::vector<std::string> names;
  // The line holding a single space counts as blank, while the space inside "traffic light"
  // belongs to the name.
  ASSERT_TRUE(
      read_class_names("cat\r\ndog\ntraffic light\n\n \n", "c", &names).ok());
  EXPECT_EQ(names, (std::vector<std::string>{"cat", "dog", "traffic light"}));
  // The vector still holds three names from the call before, so this also checks that a read
  // replaces old content.
  ASSERT_TRUE(read_class_names("", "c", &names).ok());
  EXPECT_TRUE(names.empty());
}

TEST(ClassNames, Refused) {
  std::vector<std::string> names;
  // A name's index is its line's position, so skipping the blank line would silently turn dog from
  // class 2 into class 1. Only blank lines after the last name can be dropped.
  Status s = read_class_names("cat\n\ndog\n", "in/classes.txt", &names);
  EXPECT_EQ(s.cause(), "line 2: no class name");
  EXPECT_EQ(s.path(), "in/classes.txt");
  s = read_class_names("cat\x01\n", "in/classes.txt", &names);
  EXPECT_EQ(s.cause(), "line 1: a class name holds a control byte");
}

}  // namespace
}  // namespace annosift
