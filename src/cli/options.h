#pragma once

#include <cstddef>
#include <string>

#include "run/run.h"

namespace annosift {

// One command-line option. The parser, --help and the Python module all
// read the one table below, so they cannot disagree.
struct OptionSpec {
  int id;                  // what getopt_long hands back for it, >= 256
  const char* long_name;   // without the leading "--"
  char short_name;         // 0 when there is none
  const char* value_name;  // the value's name in --help; nullptr for a flag
  const char* help;        // its description in --help, lines split by '\n'
  // The value may be left out; it is then given only as --name=value.
  bool value_optional = false;
};

// Every option, in the order --help lists them.
extern const OptionSpec kOptionTable[];
extern const size_t kOptionCount;

// What a command line asks for.
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion };
  Action action = Action::kRun;
  std::string in_root;
  std::string out_root;
  RunOptions run;
  bool quiet = false;  // no per-entry lines
  unsigned jobs = 0;   // at most this many worker threads; 0: the default
  // --progress: when to draw the progress line on standard error.
  enum class Progress { kAuto, kAlways, kNever };
  Progress progress = Progress::kAuto;
  // --strict: exit status 4 when the run found anything to clean.
  bool strict = false;
};

// Parses `argv[1..argc)` in the GNU manner with getopt_long, the same way
// whatever the environment: options may stand anywhere, "--" ends them,
// "--name=value" and "--name value" both work, and a long name may be
// abbreviated while it stays unambiguous. Arguments after the second
// positional one are ignored. --help and --version win over everything
// else that is well-formed.
//
// Returns true and fills `*line` on success. On a usage error (an unknown
// option, a missing or bad value, fewer than two positional arguments)
// returns false with `*error` set to the one line to print on standard
// error, ending in a line feed; `*line` is then unspecified. A file named
// by a list option (--classes=@FILE, --rename=@FILE) is read here, and one
// that cannot be read is a usage error too. May reorder nothing and writes
// nothing; `argv` is only read.
bool parse_command_line(int argc, char* const* argv, CommandLine* line,
                        std::string* error);

// The number of worker threads a run uses for `jobs` (0: the default);
// 0 means the entries are handled one at a time on the calling thread.
unsigned workers_for_jobs(unsigned jobs);

}  // namespace annosift
