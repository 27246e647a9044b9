#pragma once

#include <string>
#include <string_view>

namespace annosift {

// `a` and `b` joined with one '/' between them; none is added when `a`
// already ends with '/', and an empty `a` yields `b` alone.
std::string path_join(std::string_view a, std::string_view b);

// The stem of a listed name: the name without its last extension. The
// extension starts at the last '.', unless that dot belongs to the run of
// dots the name starts with, so ".hidden" and "..x" are their own stems,
// "a.b.xml" gives "a.b" and "x." gives "x".
std::string_view split_stem(std::string_view name);

}  // namespace annosift
