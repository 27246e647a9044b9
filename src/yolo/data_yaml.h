#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace annosift {

// One place data.yaml names: its value, and the bytes [begin, end) of the
// scalar as the file writes it (quotes included).
struct YamlPlace {
  std::string value;
  size_t begin = 0;
  size_t end = 0;
};

// What annosift reads of a YOLO dataset's data.yaml.
struct DataYaml {
  std::optional<YamlPlace> path;  // the dataset's root, when given
  // The splits' image folders (or list files), one or several each.
  std::vector<YamlPlace> train;
  std::vector<YamlPlace> val;
  std::vector<YamlPlace> test;
  std::vector<std::string> names;  // by class index
  std::optional<uint64_t> nc;
};

// Reads `text`, the data.yaml `file`, in the subset of YAML that datasets
// write (there is no YAML library among the build's packages): top-level
// "key: value" lines; values plain, 'single-' or "double-quoted" (with the
// escapes \" \\ \/ \t \n \r and \uXXXX), a flow list [a, 'b'] or, for
// names, a flow map {0: a, 1: b}; a key with no value followed by an
// indented block list ("- a") or, for names, map ("0: a"); comments from
// " #"; a leading "---". Keys other than path, train, val, test, nc and
// names are skipped with their blocks, whatever they hold.
//
// Fails (kBadContent, naming `file` and the line) when one of those keys
// holds something beyond the subset (anchors, tags, multi-line scalars or
// lists, ...), when names is missing, is not a list or a map of the
// indices 0 to n-1, or holds a line feed, when nc is not a whole number or
// differs from the number of names, or when a key stands twice.
Status read_data_yaml(std::string_view text, const std::string& file,
                      DataYaml* yaml);

// The text of data.yaml for a copy of the dataset moved from `in_root` to
// `out_root` (absolute paths): path, when given, becomes `out_root`, and
// every absolute train, val or test place inside `in_root` the same place
// inside `out_root`, each written as a double-quoted scalar; relative
// places stay, since the copy keeps the layout. Every other byte stays as
// it was.
std::string moved_data_yaml(std::string_view text, const DataYaml& yaml,
                            std::string_view in_root,
                            std::string_view out_root);

// Reads classes.txt: one class name a line, by index, a carriage return
// before the line feed dropped, blank lines at the end skipped. Fails
// (kBadContent, naming `file` and the line) on a blank line before a name
// or a control byte other than tab.
Status read_class_names(std::string_view text, const std::string& file,
                        std::vector<std::string>* names);

}  // namespace annosift
