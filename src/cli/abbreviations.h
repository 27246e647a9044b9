#pragma once

#include <string>
#include <vector>

namespace annosift {

// The words of argv[1..argc) as getopt_long is to see them. The options
// came in steps: first --report, --dry-run, --quiet, --jobs, --image-ext,
// --image-sets, --keep-going, --sync, --help and --version; then the
// repairs, the page, the image check, --find-duplicates and --export; then
// the others. A long option's abbreviation that matches exactly one option
// of the earliest step it matches keeps the meaning it had before the later
// ones came, however many of those it also matches: it is written out here
// ("--re=x" becomes "--report=x", "--de" "--dedupe"), so that getopt_long
// sees no ambiguity. Every other word is handed back as it is: values (in
// the next word, "--report --d"), words after "--", short options and any
// other abbreviation, which getopt_long then settles or refuses.
std::vector<std::string> settle_abbreviations(int argc, char* const* argv);

}  // namespace annosift
