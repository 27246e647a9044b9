/*
 * Derives stems and annotation names from text alone; a stem is a view into the caller's
 * characters.
 */
#include "base/layout.h"

namespace annosift {

std::string_view split_stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return name;
  const size_t first_non_dot = name.find_first_not_of('.');
  // For "..x", dot is 1 and first_non_dot 2: whole name.
  if (first_non_dot == std::string_view::npos || dot < first_non_dot) {
    return name;
  }
  return name.substr(0, dot);
}

std::string annotation_name(std::string_view stem) {
  return std::string(stem) + ".xml";
}

}  // namespace annosift
