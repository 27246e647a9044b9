#include "cli/list_option.h"

#include <sys/stat.h>

#include <vector>

#include "fs/disk.h"
#include "fs/file_ops.h"

namespace annosift {
namespace {

// The text of the file `path`, or false with the cause in `*error`.
bool read_list_file(const std::string& path, std::string* text,
                    std::string* error) {
  Disk& disk = RealDisk();
  int fd = -1;
  struct stat st;
  Status s = open_regular_file(disk, path, &fd, &st);
  if (s.ok()) {
    text->clear();
    char buffer[kMaxReadBytes];
    size_t got = 0;
    do {
      s = read_fully(disk, fd, path, buffer, sizeof buffer, &got);
      text->append(buffer, s.ok() ? got : 0);
    } while (s.ok() && got == sizeof buffer);
    disk.Close(fd);
  }
  if (!s.ok()) *error = s.cause();
  return s.ok();
}

// The lines of `text`, without their ends: a line feed, a carriage return
// and a line feed, or the end of the text.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> items;
  for (;;) {
    const size_t comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

bool parse_list(std::string_view value, const char* what,
                const TakeListItem& take, std::string* cause) {
  const bool from_file = !value.empty() && value[0] == '@';
  std::string text;
  std::vector<std::string_view> items;
  if (from_file) {
    const std::string path(value.substr(1));
    std::string why;
    if (!read_list_file(path, &text, &why)) {
      *cause = "cannot read '" + path + "': " + why;
      return false;
    }
    items = split_lines(text);
  } else {
    items = split_commas(value);
  }
  size_t taken = 0;
  for (const std::string_view item : items) {
    if (item.empty() && from_file) continue;
    if (!take(item, from_file, cause)) return false;
    ++taken;
  }
  if (taken == 0) {
    *cause = std::string("no ") + what + " in '" + std::string(value) + "'";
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
      *why = "an empty name in '" + std::string(value) + "'";
      return false;
    }
    if (rules->classes.emplace(name).second) {
      rules->class_order.emplace_back(name);
    }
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
             ": '" + std::string(pair) + "'";
      return false;
    }
    const std::string_view old_name = pair.substr(0, split);
    if (!rules->rename.emplace(old_name, pair.substr(split + 1)).second) {
      *why = "'" + std::string(old_name) + "' is renamed twice";
      return false;
    }
    return true;
  };
  return parse_list(value, "OLD=NEW", take, cause);
}

}  // namespace annosift
