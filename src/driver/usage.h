#pragma once

namespace annosift {

// The usage line printed on a usage error, and the text of --help; shared
// by the command and the Python module.
extern const char kUsage[];
extern const char kHelp[];

}  // namespace annosift
