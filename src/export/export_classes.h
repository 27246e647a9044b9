#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/status.h"

namespace annosift {

// The classes of an export: the list given (--classes), in its order, or
// else the labels met, in byte order. Until every entry is in, that order
// is not known, so a label gets a provisional number when first met (its
// position in the given list, or the count of labels met before it), which
// the export's spools hold and which final_positions() maps to its place in
// the class order at the end. COCO's ids are those places plus 1, YOLO's
// indices the places themselves.
// Why `label` cannot be one line of classes.txt as its readers split the
// file: "is empty", or "holds a line break" when it holds a line feed,
// carriage return, or any other character Python's str.splitlines() ends a
// line at (U+000B, U+000C, U+001C-U+001E, U+0085, U+2028, U+2029); nullptr
// when it can.
const char* unlisted_why(std::string_view label);

// Appends `bytes` in double quotes, with JSON's escapes, which YAML's
// double-quoted scalars share, and \uxxxx for U+007F-U+009F, U+2028,
// U+2029, U+FFFE and U+FFFF, which YAML refuses as unprintable or folds as
// line breaks: a name as data.yaml writes it, also one line of a message.
void append_quoted_name(std::string_view bytes, std::string* out);

// `label` as append_quoted_name() writes it.
std::string quoted_label(std::string_view label);

class ExportClasses {
 public:
  // The labels met, in byte order.
  ExportClasses() = default;

  // Exactly `names`, in this order. Fails (kBadContent, naming "--classes")
  // when a name cannot be a line of classes.txt (unlisted_why()) or is given
  // twice; `*classes` is then unchanged.
  static Status FromList(const std::vector<std::string>& names,
                         ExportClasses* classes);

  // The provisional number of `label`, numbering it if it is new. With a
  // given list, returns false for a label not in it.
  bool number(std::string_view label, uint32_t* provisional);

  // Once every entry is in: the names in class order.
  std::vector<std::string> names() const;
  // Once every entry is in: the place in class order of each provisional
  // number, indexed by it.
  std::vector<uint32_t> final_positions() const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
      return std::hash<std::string_view>()(s);
    }
  };

  // Numbers `name`, which is new.
  uint32_t add(std::string_view name);

  bool given_ = false;
  std::vector<std::string> by_number_;  // names, by provisional number
  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> numbers_;
};

}  // namespace annosift
