#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

#include "cli/abbreviations.h"
#include "cli/option_table.h"
#include "cli/option_values.h"
#include "cli/usage.h"

namespace annosift {
namespace {

// What getopt_long hands back for row k of kOptionTable: beyond every
// short name.
constexpr int kFirstRowId = 256;

// A bad option or value: what is wrong and the usage, then where help is,
// as GNU tools say it.
std::string usage_error(const std::string& cause) {
  return "annosift: " + cause + "; usage: " + kUsageSynopsis + "\n" + kTryHelp;
}

// The name of the option argument `arg` as the user wrote it, for messages:
// "--name" of "--name=value", or "-x" of a cluster of short options.
std::string written_option(const char* arg, int short_opt) {
  if (short_opt != 0) return std::string("-") + static_cast<char>(short_opt);
  std::string_view text(arg);
  return std::string(text.substr(0, text.find('=')));
}

std::string short_option_string() {
  // '-': every argument is handed back in order (positional ones as 1), so
  // POSIXLY_CORRECT cannot change the parse; ':': no messages of its own,
  // and ':' for a missing value.
  std::string s = "-:";
  for (size_t k = 0; k < kOptionCount; ++k) {
    if (kOptionTable[k].short_name == 0) continue;
    s.push_back(kOptionTable[k].short_name);
    if (kOptionTable[k].value_name != nullptr) s.push_back(':');
  }
  return s;
}

std::vector<option> long_options() {
  std::vector<option> longs;
  for (size_t k = 0; k < kOptionCount; ++k) {
    const OptionRow& row = kOptionTable[k];
    longs.push_back({row.long_name,
                     row.value_name == nullptr ? no_argument
                     : row.value_optional      ? optional_argument
                                               : required_argument,
                     nullptr, kFirstRowId + static_cast<int>(k)});
  }
  longs.push_back({nullptr, 0, nullptr, 0});
  return longs;
}

// The row of kOptionTable that getopt_long's `id` stands for.
const OptionRow& row_of(int id) {
  if (id >= kFirstRowId) return kOptionTable[id - kFirstRowId];
  size_t k = 0;
  while (kOptionTable[k].short_name != id) ++k;
  return kOptionTable[k];
}

// The usage error of an option whose value may be left out, followed by
// the word `next` that looks like its value: the value is given only after
// '=', and `next` would be the input root.
std::string value_after_space(const OptionRow& row, std::string_view next) {
  const std::string name = "--" + std::string(row.long_name);
  return usage_error(name + ": a value is given only after '=' (" + name + "=" +
                     row.value_name + "), so " + quoted_value(next) +
                     " would be IN_ROOT; write a root of that name as ./NAME "
                     "or after '--'");
}

// getopt_long keeps its state in globals.
std::mutex g_getopt_mutex;

}  // namespace

bool parse_command_line(int argc, char* const* argv, CommandLine* line,
                        std::string* error) {
  *line = CommandLine();
  const std::vector<option> longs = long_options();
  const std::string shorts = short_option_string();

  // argv as getopt_long is to see it; messages name options as written.
  std::vector<std::string> words = settle_abbreviations(argc, argv);
  std::vector<char*> settled{argv[0]};
  for (std::string& word : words) settled.push_back(word.data());
  settled.push_back(nullptr);

  std::vector<std::string> positional;
  std::lock_guard<std::mutex> lock(g_getopt_mutex);
  optind = 0;  // a full reset of getopt's state
  opterr = 0;
  for (;;) {
    const int before = optind;
    const int id = getopt_long(argc, settled.data(), shorts.c_str(),
                               longs.data(), nullptr);
    if (id == -1) break;
    if (id == 1) {
      positional.emplace_back(optarg);
      continue;
    }
    const char* arg = argv[before < 1 ? 1 : before];
    if (id == '?' || id == ':') {
      const bool known = optopt != 0;
      const std::string name =
          written_option(arg, optopt < kFirstRowId ? optopt : 0);
      if (id == ':')
        *error = usage_error(name + ": a value is needed");
      else if (known && optopt >= kFirstRowId)
        *error = usage_error(name + ": takes no value");
      else
        *error = usage_error("unrecognized option '" + name + "'");
      return false;
    }
    const OptionRow& row = row_of(id);
    if (optarg == nullptr && optind < argc && row.looks_like_value != nullptr &&
        row.looks_like_value(settled[optind])) {
      *error = value_after_space(row, settled[optind]);
      return false;
    }
    std::string cause;
    if (!row.apply(optarg, line, &cause)) {
      *error = usage_error("--" + std::string(row.long_name) + ": " + cause);
      return false;
    }
    // The option and its value, where that is the next word.
    for (int k = std::max(before, 1); k < optind; ++k) {
      line->run.option_words.emplace_back(settled[k]);
    }
  }
  for (int k = optind; k < argc; ++k) positional.emplace_back(argv[k]);

  if (line->action != CommandLine::Action::kRun) return true;
  if (positional.size() < 2) {
    *error = kUsage;
    return false;
  }
  line->in_root = positional[0];
  line->out_root = positional[1];
  if (line->run.split && line->run.image_sets) {
    *error = usage_error(
        "--split: writes the split lists that --image-sets would carry over");
    return false;
  }
  if (!line->run.coco_file.empty()) {
    if (line->run.format && *line->run.format != DatasetFormat::coco) {
      *error = usage_error(
          "--coco: names a COCO input's instances file, "
          "not one of --format=" +
          std::string(format_name(*line->run.format)));
      return false;
    }
    line->run.format = DatasetFormat::coco;
  }
  if (line->run.fix_size && line->run.check_images == ImageCheck::kNone) {
    line->run.check_images = ImageCheck::kHeader;
  }
  return true;
}

unsigned workers_for_jobs(unsigned jobs) {
  if (jobs == 0) return default_workers();
  return jobs == 1 ? 0 : jobs;
}

}  // namespace annosift
