#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "annotation/rules.h"

namespace annosift {

// The most a list file may hold.
constexpr size_t kMaxListFileBytes = size_t{16} << 20;

// Takes one item of a list option; returns false with the cause to refuse
// it. `from_file` says whether it is a line of a file.
using TakeListItem = std::function<bool(std::string_view item, bool from_file,
                                        std::string* cause)>;

// Reads the value of a list option: the comma-separated items of `value`,
// or with "@FILE" the lines of FILE (ending in a line feed, a carriage
// return and a line feed, or the end of the file), its empty lines
// skipped. FILE is held once in memory, and refused when it holds more
// than kMaxListFileBytes. Calls `take` on each item in order. Returns
// false with `*cause` set when FILE cannot be read or is too large, when
// `take` refuses an item, or when no item was taken ("no <what> in
// '<value>'"); a cause quotes at most the start of a long value or line
// (quoted_value()). Memory running out throws std::bad_alloc.
bool parse_list(std::string_view value, const char* what,
                const TakeListItem& take, std::string* cause);

// --classes=LIST or --classes=@FILE: the names kept, none empty, into
// rules->classes and rules->class_order (in the order first given), with
// rules->keep_classes set. False with `*cause` on a bad list.
bool parse_classes(std::string_view value, RuleOptions* rules,
                   std::string* cause);

// --rename=OLD=NEW[,OLD=NEW...] or --rename=@FILE with lines OLD<TAB>NEW,
// into rules->rename. OLD and NEW are not empty, and no OLD comes twice.
// False with `*cause` on a bad list.
bool parse_rename(std::string_view value, RuleOptions* rules,
                  std::string* cause);

// The same as parse_classes() from the names `names`, each whole (a comma
// or a leading '@' is part of the name): none empty, at least one.
bool classes_from_items(const std::vector<std::string>& names,
                        RuleOptions* rules, std::string* cause);

// The same as parse_rename() from `old_new`, OLD and NEW of each pair in
// turn, each whole: none empty, at least one pair, no OLD twice.
bool rename_from_items(const std::vector<std::string>& old_new,
                       RuleOptions* rules, std::string* cause);

}  // namespace annosift
