#include "cli/options.h"

#include <getopt.h>

#include <charconv>
#include <mutex>
#include <string_view>
#include <vector>

#include "cli/usage.h"

namespace annosift {
namespace {

// The most worker threads --jobs may ask for.
constexpr unsigned kMaxJobs = 1024;

enum OptionId {
  kReport = 256,
  kDryRun,
  kQuiet,
  kJobs,
  kImageExt,
  kImageSets,
  kKeepGoing,
  kSync,
  kExport,
  kHelpOption,
  kVersionOption,
};

std::string usage_error(const std::string& cause) {
  return "annosift: " + cause + "; usage: " + kUsageSynopsis + "\n";
}

bool parse_jobs(std::string_view text, unsigned* jobs) {
  unsigned n = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 ||
      n > kMaxJobs) {
    return false;
  }
  *jobs = n;
  return true;
}

// Splits a comma-separated list of extensions; each must be non-empty,
// start with '.' and hold no '/'.
bool parse_image_exts(std::string_view text, std::vector<std::string>* exts) {
  exts->clear();
  for (;;) {
    const size_t comma = text.find(',');
    const std::string_view ext = text.substr(0, comma);
    if (ext.empty() || ext[0] != '.' ||
        ext.find('/') != std::string_view::npos) {
      return false;
    }
    exts->emplace_back(ext);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// Reads a comma-separated list of export formats, each named at most once.
bool parse_exports(std::string_view text, ExportFormats* formats) {
  *formats = ExportFormats();
  for (;;) {
    const size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    bool* chosen = name == "coco"   ? &formats->coco
                   : name == "yolo" ? &formats->yolo
                                    : nullptr;
    if (chosen == nullptr || *chosen) return false;
    *chosen = true;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// Applies option `id` with value `value` (nullptr for a flag).
bool apply_option(int id, const char* value, CommandLine* line,
                  std::string* error) {
  switch (id) {
    case kReport:
      if (*value == '\0') {
        *error = usage_error("--report: the file name is empty");
        return false;
      }
      line->run.report_path = value;
      return true;
    case kDryRun:
      line->run.dry_run = true;
      return true;
    case kQuiet:
      line->quiet = true;
      return true;
    case kJobs:
      if (!parse_jobs(value, &line->jobs)) {
        *error = usage_error("--jobs: not a whole number from 1 to " +
                             std::to_string(kMaxJobs) + ": '" + value + "'");
        return false;
      }
      return true;
    case kImageExt:
      if (!parse_image_exts(value, &line->run.image_exts)) {
        *error = usage_error(
            "--image-ext: not a comma-separated list of extensions that "
            "start with '.' and hold no '/': '" +
            std::string(value) + "'");
        return false;
      }
      return true;
    case kImageSets:
      line->run.image_sets = true;
      return true;
    case kKeepGoing:
      line->run.keep_going = true;
      return true;
    case kSync:
      line->run.sync = true;
      return true;
    case kExport:
      if (!parse_exports(value, &line->run.exports)) {
        *error = usage_error(
            "--export: not a comma-separated list of the formats coco and "
            "yolo, each at most once: '" +
            std::string(value) + "'");
        return false;
      }
      return true;
  }
  return true;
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

// getopt_long keeps its state in globals.
std::mutex g_getopt_mutex;

}  // namespace

const OptionSpec kOptionTable[] = {
    {kReport, "report", 0, "FILE",
     "write a JSON Lines record of every entry, every\n"
     "removed object and why, and the summary or the\n"
     "error to FILE, put in place whole when the run\n"
     "ends; FILE may not lie in the input's Annotations\n"
     "or JPEGImages"},
    {kDryRun, "dry-run", 'n', nullptr,
     "read and judge everything and print what the run\n"
     "would print, but create and write nothing except\n"
     "the report; failures that only writing can meet\n"
     "(no space, a directory at an output path, an\n"
     "output root that cannot be made) are not\n"
     "predicted, nor reading an image's bytes (images\n"
     "are opened, not read)"},
    {kQuiet, "quiet", 'q', nullptr,
     "print no per-entry lines; the empty line, the\n"
     "summary and errors as usual"},
    {kJobs, "jobs", 'j', "N",
     "use at most N worker threads (N >= 1); 1 handles\n"
     "one entry at a time on one thread; default: one\n"
     "per core, at most 8"},
    {kImageExt, "image-ext", 0, "LIST",
     "comma-separated image extensions tried in order\n"
     "for each stem, e.g. .jpg,.jpeg,.png; the first\n"
     "image that exists pairs and keeps its file name\n"
     "(default .jpg)"},
    {kImageSets, "image-sets", 0, nullptr,
     "carry IN_ROOT/ImageSets/*/*.txt over, keeping the\n"
     "lines whose first field is a stem this run copied"},
    {kKeepGoing, "keep-going", 'k', nullptr,
     "skip an entry whose own annotation cannot be used\n"
     "instead of ending the run (exit status 3)"},
    {kSync, "sync", 0, nullptr,
     "flush every output file and directory to disk\n"
     "before the summary: exit status 0 then means the\n"
     "data is on disk"},
    {kExport, "export", 0, "LIST",
     "also write the kept objects for trainers, in the\n"
     "comma-separated formats of LIST: coco\n"
     "(annotations.json), yolo (labels/<stem>.txt,\n"
     "classes.txt, data.yaml); put in place when the\n"
     "run has gone through, none after a failure or in\n"
     "a dry run; a kept entry without a usable size\n"
     "fails"},
    {kHelpOption, "help", 0, nullptr, "show this help and exit"},
    {kVersionOption, "version", 0, nullptr, "show the version and exit"},
};
const size_t kOptionCount = sizeof kOptionTable / sizeof kOptionTable[0];

bool parse_command_line(int argc, char* const* argv, CommandLine* line,
                        std::string* error) {
  *line = CommandLine();
  std::vector<option> longs;
  for (size_t k = 0; k < kOptionCount; ++k) {
    const OptionSpec& row = kOptionTable[k];
    longs.push_back(
        {row.long_name,
         row.value_name != nullptr ? required_argument : no_argument, nullptr,
         row.id});
  }
  longs.push_back({nullptr, 0, nullptr, 0});
  const std::string shorts = short_option_string();

  std::vector<std::string> positional;
  bool help = false, version = false;
  std::lock_guard<std::mutex> lock(g_getopt_mutex);
  optind = 0;  // a full reset of getopt's state
  opterr = 0;
  for (;;) {
    const int before = optind;
    int id = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (id == -1) break;
    if (id == 1) {
      positional.emplace_back(optarg);
      continue;
    }
    const char* arg = argv[before < 1 ? 1 : before];
    if (id == '?' || id == ':') {
      const bool known = optopt != 0;
      const std::string name = written_option(arg, optopt < 256 ? optopt : 0);
      if (id == ':')
        *error = usage_error(name + ": a value is needed");
      else if (known && optopt >= 256)
        *error = usage_error(name + ": takes no value");
      else
        *error = usage_error("unrecognized option '" + name + "'");
      return false;
    }
    for (size_t k = 0; k < kOptionCount; ++k) {
      if (kOptionTable[k].short_name == id) id = kOptionTable[k].id;
    }
    if (id == kHelpOption)
      help = true;
    else if (id == kVersionOption)
      version = true;
    else if (!apply_option(id, optarg, line, error))
      return false;
  }
  for (int k = optind; k < argc; ++k) positional.emplace_back(argv[k]);

  if (help || version) {
    line->action =
        help ? CommandLine::Action::kHelp : CommandLine::Action::kVersion;
    return true;
  }
  if (positional.size() < 2) {
    *error = kUsage;
    return false;
  }
  line->in_root = positional[0];
  line->out_root = positional[1];
  return true;
}

unsigned workers_for_jobs(unsigned jobs) {
  if (jobs == 0) return default_workers();
  return jobs == 1 ? 0 : jobs;
}

}  // namespace annosift
