#pragma once

#include <string>
#include <string_view>

namespace annosift {

// `a` and `b` joined with one '/' between them; none is added when `a`
// already ends with '/', and an empty `a` yields `b` alone.
std::string path_join(std::string_view a, std::string_view b);

// The last component of `path`: what follows its last '/', or all of it.
std::string_view base_name(std::string_view path);

// The directory that holds `file`: what comes before its last '/', "/" for
// a file directly under the root, "." when there is no '/'.
std::string parent_dir(std::string_view file);

// The relative path from directory `from` to directory `to`, both
// absolute and without "." or ".." components: "" when they are the same,
// otherwise "../" per component of `from` below their common ancestor,
// then the rest of `to`, ending in '/'. E.g. from "/a/b/page" to "/a/voc"
// gives "../../voc/".
std::string relative_dir(std::string_view from, std::string_view to);

}  // namespace annosift
