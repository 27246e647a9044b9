#pragma once

#include <string>

namespace annosift {

// The usage line printed when fewer than two roots are given.
extern const char kUsage[];
// The synopsis of the command, as --help and the usage errors show it.
extern const char kUsageSynopsis[];

// The text of --help, with every option of the option table.
std::string help_text();

}  // namespace annosift
