#include "fs/path.h"

namespace annosift {

std::string path_join(std::string_view a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + 1 + b.size());
  joined.append(a);
  if (!a.empty() && a.back() != '/') joined.push_back('/');
  joined.append(b);
  return joined;
}

std::string_view split_stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return name;
  const size_t first_non_dot = name.find_first_not_of('.');
  if (first_non_dot == std::string_view::npos || dot < first_non_dot) {
    return name;
  }
  return name.substr(0, dot);
}

}  // namespace annosift
