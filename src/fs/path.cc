/*
 * Joins, splits and relates paths purely as text, without touching the file system. relative_dir()
 * works on lists of components, so doubled and trailing slashes make no difference to it.
 */
#include "fs/path.h"

#include <vector>

namespace annosift {

std::string path_join(std::string_view a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + 1 + b.size());
  joined.append(a);
  if (!a.empty() && a.back() != '/') joined.push_back('/');
  joined.append(b);
  return joined;
}

std::string_view base_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parent_dir(std::string_view file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The root needs its own answer: for "/a" the text before the slash is empty.
  return std::string(slash == 0 ? "/" : file.substr(0, slash));
}

namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    // Without a slash, npos makes this the whole rest of the path.
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

std::string relative_dir(std::string_view from, std::string_view to) {
  const std::vector<std::string_view> a = components(from);
  const std::vector<std::string_view> b = components(to);
  size_t common = 0;
  // Whole components are compared, so "/w/ab" and "/w/a" share only "w" and give "../a/".
  while (common < a.size() && common < b.size() && a[common] == b[common]) {
    ++common;
  }
  std::string rel;
  for (size_t k = common; k < a.size(); ++k) rel += "../";
  for (size_t k = common; k < b.size(); ++k) {
    rel.append(b[k]);
    rel.push_back('/');
  }
  return rel;
}

}  // namespace annosift
