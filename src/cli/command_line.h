#pragma once

#include <string>

#include "run/run.h"

namespace annosift {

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

}  // namespace annosift
