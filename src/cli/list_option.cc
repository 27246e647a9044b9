#include "cli/list_option.h"

#include <sys/stat.h>

#include <algorithm>

#include "cli/option_values.h"
#include "fs/disk.h"
#include "fs/file_ops.h"

namespace annosift {
namespace {

// The text of the list file `path`, or false with the cause in `*error`.
// The text is read into one string of the file's size, and read no further
// than one byte past kMaxListFileBytes.
bool read_list_file(const std::string& path, std::string* text,
                    std::string* error) {
  Disk& disk = RealDisk();
  int fd = -1;
  struct stat st;
  Status s = open_regular_file(disk, path, &fd, &st);
  if (!s.ok()) {
    *error = "cannot read '" + path + "': " + s.cause();
    return false;
  }
  text->clear();
  text->reserve(std::min<uint64_t>(st.st_size, kMaxListFileBytes));
  char buffer[kMaxReadBytes];
  size_t got = 0;
  do {
    s = read_fully(disk, fd, path, buffer, sizeof buffer, &got);
    if (s.ok()) text->append(buffer, got);
  } while (s.ok() && got == sizeof buffer && text->size() <= kMaxListFileBytes);
  disk.Close(fd);
  if (!s.ok()) {
    *error = "cannot read '" + path + "': " + s.cause();
    return false;
  }
  if (text->size() > kMaxListFileBytes) {
    *error = "'" + path + "' holds more than " +
             std::to_string(kMaxListFileBytes >> 20) +
             " MiB, the most a list file may hold";
    return false;
  }
  return true;
}

// Takes the next item off `*text`: up to the next `separator`, or all of
// it. Returns whether a separator ended it.
bool next_item(std::string_view* text, char separator, std::string_view* item) {
  const size_t end = text->find(separator);
  *item = text->substr(0, end);
  if (end == std::string_view::npos) {
    *text = {};
    return false;
  }
  text->remove_prefix(end + 1);
  return true;
}

// Adds `name` to the classes kept, in the order first given.
void add_class(std::string_view name, RuleOptions* rules) {
  if (rules->classes.emplace(name).second) {
    rules->class_order.emplace_back(name);
  }
}

// Adds the pair OLD -> NEW; false with `*cause` when OLD has one already.
bool add_rename(std::string_view old_name, std::string_view new_name,
                RuleOptions* rules, std::string* cause) {
  if (!rules->rename.emplace(old_name, new_name).second) {
    *cause = quoted_value(old_name) + " is renamed twice";
    return false;
  }
  return true;
}

}  // namespace

bool parse_list(std::string_view value, const char* what,
                const TakeListItem& take, std::string* cause) {
  const bool from_file = !value.empty() && value[0] == '@';
  std::string file_text;
  if (from_file &&
      !read_list_file(std::string(value.substr(1)), &file_text, cause)) {
    return false;
  }
  // Items end at a comma, and lines at a line feed (or a carriage return
  // and a line feed); the text ends the last, but in a file only where it
  // does not end in a line feed.
  std::string_view rest = from_file ? std::string_view(file_text) : value;
  size_t taken = 0;
  for (bool more = !from_file || !rest.empty(); more;) {
    std::string_view item;
    more = next_item(&rest, from_file ? '\n' : ',', &item);
    if (from_file && more && item.ends_with('\r')) item.remove_suffix(1);
    if (from_file) more = !rest.empty();
    if (item.empty() && from_file) continue;
    if (!take(item, from_file, cause)) return false;
    ++taken;
  }
  if (taken == 0) {
    *cause = std::string("no ") + what + " in " + quoted_value(value);
    return false;
  }
  return true;
}

bool parse_classes(std::string_view value, RuleOptions* rules,
                   std::string* cause) {
  rules->classes.clear();
  rules->class_order.clear();
  const auto take = [&](std::string_view name, bool, std::string* why) {
    if (name.empty()) {
      *why = "an empty name in " + quoted_value(value);
      return false;
    }
    add_class(name, rules);
    return true;
  };
  if (!parse_list(value, "name", take, cause)) return false;
  rules->keep_classes = true;
  return true;
}

bool parse_rename(std::string_view value, RuleOptions* rules,
                  std::string* cause) {
  rules->rename.clear();
  const auto take = [&](std::string_view pair, bool from_file,
                        std::string* why) {
    const char separator = from_file ? '\t' : '=';
    const size_t split = pair.find(separator);
    if (split == 0 || split == std::string_view::npos ||
        split + 1 == pair.size()) {
      *why = std::string("not ") + (from_file ? "OLD<TAB>NEW" : "OLD=NEW") +
             ": " + quoted_value(pair);
      return false;
    }
    return add_rename(pair.substr(0, split), pair.substr(split + 1), rules,
                      why);
  };
  return parse_list(value, "OLD=NEW", take, cause);
}

bool classes_from_items(const std::vector<std::string>& names,
                        RuleOptions* rules, std::string* cause) {
  rules->classes.clear();
  rules->class_order.clear();
  for (const std::string& name : names) {
    if (name.empty()) {
      *cause = "an empty name";
      return false;
    }
    add_class(name, rules);
  }
  if (names.empty()) {
    *cause = "no name";
    return false;
  }
  rules->keep_classes = true;
  return true;
}

bool rename_from_items(const std::vector<std::string>& old_new,
                       RuleOptions* rules, std::string* cause) {
  rules->rename.clear();
  for (size_t k = 0; k + 1 < old_new.size(); k += 2) {
    if (old_new[k].empty() || old_new[k + 1].empty()) {
      *cause = "an empty name";
      return false;
    }
    if (!add_rename(old_new[k], old_new[k + 1], rules, cause)) return false;
  }
  if (old_new.empty() || old_new.size() % 2 != 0) {
    *cause = old_new.empty() ? "no pair" : "a name without its pair";
    return false;
  }
  return true;
}

}  // namespace annosift
