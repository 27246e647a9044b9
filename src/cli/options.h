#pragma once

#include <string>

#include "cli/command_line.h"

namespace annosift {

// Parses `argv[1..argc)` in the GNU manner with getopt_long, the same way
// whatever the environment: options may stand anywhere, "--" ends them,
// "--name=value" and "--name value" both work, and a long name may be
// abbreviated while it stays unambiguous (settle_abbreviations()).
// Arguments after the second positional one are ignored. --help and
// --version win over everything else that is well-formed.
//
// Returns true and fills `*line` on success. On a usage error (an unknown
// option, a missing or bad value, fewer than two positional arguments)
// returns false with `*error` set to the one line to print on standard
// error, ending in a line feed; `*line` is then unspecified. A file named
// by a list option (--classes=@FILE, --rename=@FILE) is read here, and one
// that cannot be read, or holds more than kMaxListFileBytes, is a usage
// error too. Memory running out throws std::bad_alloc. May reorder nothing
// and writes nothing; `argv` is only read.
bool parse_command_line(int argc, char* const* argv, CommandLine* line,
                        std::string* error);

// The number of worker threads a run uses for `jobs` (0: the default);
// 0 means the entries are handled one at a time on the calling thread.
unsigned workers_for_jobs(unsigned jobs);

}  // namespace annosift
