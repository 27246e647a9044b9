#include "cli/abbreviations.h"

#include <algorithm>
#include <string_view>

#include "cli/option_table.h"

namespace annosift {
namespace {

// The options that an abbreviation still means as it did before the later
// ones came; every option added since, and every one to come, is later.
constexpr std::string_view kOlderOptions[] = {
    "report",     "dry-run",    "quiet", "jobs", "image-ext",
    "image-sets", "keep-going", "sync",  "help", "version"};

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

bool came_later(size_t row) {
  return std::ranges::find(kOlderOptions, kOptionTable[row].long_name) ==
         std::end(kOlderOptions);
}

// The row that an abbreviation matching `rows` keeps (see
// settle_abbreviations()), or -1 when this does not apply and getopt_long
// decides.
int row_kept_for(const std::vector<size_t>& rows) {
  int older = -1;
  size_t older_rows = 0;
  for (const size_t row : rows) {
    if (came_later(row)) continue;
    older = static_cast<int>(row);
    ++older_rows;
  }
  return older_rows == 1 && rows.size() > 1 ? older : -1;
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
