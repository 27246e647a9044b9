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

}  // namespace annosift
