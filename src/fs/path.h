#pragma once

#include <string>
#include <string_view>

namespace annosift {

// `a` and `b` joined with one '/' between them; none is added when `a`
// already ends with '/', and an empty `a` yields `b` alone.
std::string path_join(std::string_view a, std::string_view b);

}  // namespace annosift
