/*
 * Numbers class names in the order they arrive and works out their final order on request.
 * by_number_ and numbers_ hold the same names, looked up from either side, and grow together in
 * add() alone. given_ closes the set to new labels and keeps its order as it stands.
 */
#include "export/export_classes.h"

#include <algorithm>
#include <numeric>

namespace annosift {

Status ExportClasses::FromList(const std::vector<std::string>& names,
                               ExportClasses* classes) {
  // Built aside and moved out at the end, so a name refused halfway leaves the caller's classes
  // untouched.
  ExportClasses list;
  list.given_ = true;
  for (const std::string& name : names) {
    if (name.empty()) return Status::BadContent("--classes", "an empty name");
    if (name.find_first_of("\n\r") != name.npos) {
      return Status::BadContent("--classes",
                                "'" + name + "' holds a line break");
    }
    if (list.numbers_.count(name) > 0) {
      return Status::BadContent("--classes", "'" + name + "' is given twice");
    }
    // Not number(), which refuses new names once given_ is set.
    list.add(name);
  }
  *classes = std::move(list);
  return Status();
}

bool ExportClasses::number(std::string_view label, uint32_t* provisional) {
  const auto found = numbers_.find(label);
  if (found != numbers_.end()) {
    *provisional = found->second;
    return true;
  }
  // Returns with *provisional unset.
  if (given_) return false;
  *provisional = add(label);
  return true;
}

uint32_t ExportClasses::add(std::string_view name) {
  const uint32_t number = static_cast<uint32_t>(by_number_.size());
  by_number_.emplace_back(name);
  // The map makes its own copy of the key, so by_number_ may reallocate freely.
  numbers_.emplace(by_number_.back(), number);
  return number;
}

std::vector<std::string> ExportClasses::names() const {
  std::vector<std::string> names = by_number_;
  // Must order as final_positions() does, or ids and names would part.
  if (!given_) std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint32_t> ExportClasses::final_positions() const {
  std::vector<uint32_t> positions(by_number_.size());
  std::iota(positions.begin(), positions.end(), 0);
  if (given_) return positions;
  std::vector<uint32_t> by_place = positions;
  std::sort(by_place.begin(), by_place.end(), [&](uint32_t a, uint32_t b) {
    return by_number_[a] < by_number_[b];
  });
  // Inverts the sorted order. Labels met as b, c, a sort to the numbers {2, 0, 1}, which gives the
  // positions {1, 2, 0}.
  for (uint32_t place = 0; place < by_place.size(); ++place) {
    positions[by_place[place]] = place;
  }
  return positions;
}

}  // namespace annosift
