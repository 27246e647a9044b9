#pragma once

#include <string>
#include <vector>

namespace annosift {

// The words of argv[1..argc) as getopt_long is to see them. Some options
// came after the others (every option but --report, --dry-run, --quiet,
// --jobs, --image-ext, --image-sets, --keep-going, --sync, --help and
// --version). A long option's abbreviation that matches exactly one of the
// others keeps the meaning it had before them, however many of the later
// options it also matches: it is written out here ("--re=x" becomes
// "--report=x"), so that getopt_long sees no ambiguity. Every other word
// is handed back as it is: values (in the next word, "--report --d"),
// words after "--", short options and any other abbreviation, which
// getopt_long then settles or refuses.
std::vector<std::string> settle_abbreviations(int argc, char* const* argv);

}  // namespace annosift
