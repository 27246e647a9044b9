#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "base/removal.h"

namespace annosift {

// The removal reason named `name` as the report names it ("invalid",
// "extreme_aspect", ...), for tests that write reasons as users read them.
// Throws std::invalid_argument for a name no reason has.
inline RemovalReason reason_named(std::string_view name) {
  for (size_t k = 0; k < kReasonCount; ++k) {
    if (name == kReasonNames[k].record) return static_cast<RemovalReason>(k);
  }
  throw std::invalid_argument("no removal reason " + std::string(name));
}

// The kind of change named `name` ("renamed", "clipped"), as above.
inline ChangeKind change_named(std::string_view name) {
  for (size_t k = 0; k < kChangeCount; ++k) {
    if (name == kChangeNames[k].record) return static_cast<ChangeKind>(k);
  }
  throw std::invalid_argument("no kind of change " + std::string(name));
}

}  // namespace annosift
