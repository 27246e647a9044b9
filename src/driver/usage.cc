/*
 * Holds the usage line and the help as constant text, with no code that builds them. The rules and
 * exit statuses are prose, so a change in what the command does has to be carried over by hand.
 */
#include "driver/usage.h"

namespace annosift {

const char kUsage[] = "usage: annosift IN_ROOT OUT_ROOT\n";

// Its first line spells out kUsage again; the two must change together.
const char kHelp[] =
    "usage: annosift IN_ROOT OUT_ROOT\n"
    "\n"
    "Writes a cleaned copy of the Pascal VOC dataset IN_ROOT (Annotations/*.xml,\n"
    "JPEGImages/*.jpg) to OUT_ROOT. Objects whose box has no whole-pixel width\n"
    "or height are removed and counted; objects whose whole-pixel box is at\n"
    "least six times as wide as high, or as high as wide, are removed;\n"
    "annotations left without any object are dropped. Each kept annotation is\n"
    "written beside a byte copy of its image. One line per annotation entry\n"
    "and a closing summary go to standard output.\n"
    "\n"
    "Exit status: 0 on success, 1 when the run failed (one line on standard\n"
    "error names the file and the cause), 2 on a usage error.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

}  // namespace annosift
