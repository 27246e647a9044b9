#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace annosift {

// Why the filter removed an object.
enum class RemovalReason { invalid, extreme_aspect };

// One object the filter removed, as the report tells it.
struct RemovedObject {
  uint64_t position = 0;  // from 1, among the root's objects before removals
  RemovalReason reason = RemovalReason::invalid;
  bool has_label = false;  // the object has a "name" child
  std::string label;       // the text of its first "name" child
  std::string bounds[4];   // xmin, ymin, xmax, ymax: the texts as in the file
  double width = 0;        // whole-pixel extents, whole numbers >= 0
  double height = 0;
};

// What cleaning one annotation did to its objects.
struct Removals {
  uint64_t objects = 0;  // objects directly under the root before cleaning
  std::vector<RemovedObject> removed;  // in document order

  uint64_t kept() const { return objects - removed.size(); }
};

// How `reason` is named in the report, the --stats table and the run's
// page: "invalid", "extreme_aspect".
constexpr std::string_view removal_reason_name(RemovalReason reason) {
  switch (reason) {
    case RemovalReason::invalid:
      return "invalid";
    case RemovalReason::extreme_aspect:
      return "extreme_aspect";
  }
  return "";
}

}  // namespace annosift
