#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace annosift {

// One command-line option. The parser, --help and the Python module all
// read the one table below, so they cannot disagree. Adding an option is
// adding its row, with the function that applies it (and, for a value, its
// parser in option_values.h).
struct OptionRow {
  const char* long_name;  // without the leading "--"
  char short_name = 0;    // 0 when there is none
  const char* value_name =
      nullptr;            // the value's name in --help; nullptr: a flag
  const char* help = "";  // its description in --help, lines split by '\n'
  // The value may be left out; it is then given only as --name=value.
  bool value_optional = false;
  // Applies the option to `*line`; `value` is nullptr for a flag or a value
  // left out. A bad value: false with `*cause` set to what is wrong, which
  // the caller prefixes with "--<long_name>: ".
  bool (*apply)(const char* value, CommandLine* line, std::string* cause);
  // For an option whose value is a list: applies exactly `items`, each
  // one item whole (no separator is looked for in it, and "@" reads no
  // file), as the Python module passes a list; the pairs of --rename as
  // OLD, NEW, OLD, NEW... nullptr for every other option.
  bool (*apply_items)(const std::vector<std::string>& items, CommandLine* line,
                      std::string* cause) = nullptr;
  // For an option whose value may be left out: whether the word after it
  // looks like a value (a number, a level), which is a usage error, since
  // the value is given only after '='; nullptr for every other option.
  bool (*looks_like_value)(std::string_view word) = nullptr;
};

// Every option, in the order --help lists them.
extern const OptionRow kOptionTable[];
extern const size_t kOptionCount;

}  // namespace annosift
