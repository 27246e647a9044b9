#include "cli/abbreviations.h"

#include <algorithm>
#include <string_view>

#include "cli/option_table.h"

namespace annosift {
namespace {

// The options in the order they came, a list for those that came
// together: an abbreviation still means what it meant before the later ones
// came. Every option in neither list came after them all, as does every
// one to come.
constexpr std::string_view kFirstOptions[] = {
    "report",     "dry-run",    "quiet", "jobs", "image-ext",
    "image-sets", "keep-going", "sync",  "help", "version"};
constexpr std::string_view kSecondOptions[] = {
    "replace",         "sort",   "clip",   "min-size",     "max-aspect",
    "classes",         "rename", "dedupe", "stats",        "html",
    "progress",        "strict", "format", "check-images", "fix-size",
    "find-duplicates", "export"};

// The rows of kOptionTable that `name` ("--" and any "=value" taken off)
// names: the one it spells out, or every one it abbreviates.
std::vector<size_t> rows_named(std::string_view name) {
  std::vector<size_t> rows;
  for (size_t k = 0; k < kOptionCount; ++k) {
    const std::string_view long_name = kOptionTable[k].long_name;
    if (long_name == name) return {k};
    if (!name.empty() && long_name.starts_with(name)) rows.push_back(k);
  }
  return rows;
}

// When the option of `row` came: 0 first, 1 second, 2 later.
int era_of(size_t row) {
  const std::string_view name = kOptionTable[row].long_name;
  if (std::ranges::find(kFirstOptions, name) != std::end(kFirstOptions)) {
    return 0;
  }
  if (std::ranges::find(kSecondOptions, name) != std::end(kSecondOptions)) {
    return 1;
  }
  return 2;
}

// The row that an abbreviation matching `rows` keeps (see
// settle_abbreviations()): the one of the earliest options among them when
// it is alone there; -1 when this does not apply and getopt_long decides.
int row_kept_for(const std::vector<size_t>& rows) {
  if (rows.size() < 2) return -1;
  int earliest = 3;
  for (const size_t row : rows) earliest = std::min(earliest, era_of(row));
  int kept = -1;
  for (const size_t row : rows) {
    if (era_of(row) != earliest) continue;
    if (kept >= 0) return -1;
    kept = static_cast<int>(row);
  }
  return kept;
}

bool takes_next_word(const OptionRow& row) {
  return row.value_name != nullptr && !row.value_optional;
}

}  // namespace

std::vector<std::string> settle_abbreviations(int argc, char* const* argv) {
  // The words are scanned as getopt_long takes them, in order, so that a
  // value in the next word is left alone.
  std::vector<std::string> words;
  bool value_next = false;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (value_next || options_ended) {
      value_next = false;
    } else if (word == "--") {
      options_ended = true;
    } else if (word.starts_with("--")) {
      const size_t equals = word.find('=');
      const std::string_view name = std::string_view(word).substr(
          2, equals - std::min(equals, size_t{2}));
      const std::vector<size_t> rows = rows_named(name);
      const int kept = row_kept_for(rows);
      const int row = kept >= 0 ? kept : rows.size() == 1 ? int(rows[0]) : -1;
      if (kept >= 0) {
        word = "--" + std::string(kOptionTable[kept].long_name) +
               (equals == std::string::npos ? "" : word.substr(equals));
      }
      value_next = row >= 0 && equals == std::string::npos &&
                   takes_next_word(kOptionTable[row]);
    } else if (word.size() > 1 && word[0] == '-') {
      // A cluster of short options; a value is the rest of it, or the next
      // word.
      for (size_t c = 1; c < word.size(); ++c) {
        const auto row = std::find_if(
            kOptionTable, kOptionTable + kOptionCount,
            [&](const OptionRow& o) { return o.short_name == word[c]; });
        if (row == kOptionTable + kOptionCount || !takes_next_word(*row)) {
          continue;
        }
        value_next = c + 1 == word.size();
        break;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace annosift
