#include "cli/options.h"

#include <getopt.h>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "cli/usage.h"
#include "fs/disk.h"
#include "fs/file_ops.h"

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
  kHelpOption,
  kVersionOption,
  // The options that came after the ones above; an abbreviation keeps the
  // meaning it had before them (row_kept_for()).
  kClip,
  kMinSize,
  kMaxAspect,
  kClasses,
  kRename,
  kDedupe,
  kStats,
  kHtml,
  kProgress,
  kStrict,
  kCheckImages,
  kFixSize,
  kExport,
};

// The largest --min-size: every whole number up to it is a double.
constexpr uint64_t kMaxMinSize = uint64_t{1} << 53;
// The most digits of a --max-aspect ratio, which is held exactly.
constexpr int kMaxAspectDigits = 18;

// A bad option or value: what is wrong and the usage, then where help is,
// as GNU tools say it.
std::string usage_error(const std::string& cause) {
  return "annosift: " + cause + "; usage: " + kUsageSynopsis + "\n" + kTryHelp;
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

bool parse_min_size(std::string_view text, uint64_t* size) {
  uint64_t n = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 ||
      n > kMaxMinSize) {
    return false;
  }
  *size = n;
  return true;
}

// "off", or a decimal number above 1 of at most kMaxAspectDigits digits:
// digits, optionally a '.' and more digits.
bool parse_max_aspect(std::string_view text, RuleOptions* rules) {
  if (text == "off") {
    rules->shape = false;
    return true;
  }
  uint64_t numerator = 0;
  int digits = 0;
  int decimals = 0;
  bool point = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9' || ++digits > kMaxAspectDigits) return false;
    numerator = numerator * 10 + static_cast<uint64_t>(c - '0');
    if (point) ++decimals;
  }
  if (digits == 0) return false;
  // 1 written with `decimals` decimals.
  uint64_t one = 1;
  for (int k = 0; k < decimals; ++k) one *= 10;
  if (numerator <= one) return false;
  rules->shape = true;
  rules->max_aspect = {numerator, decimals};
  return true;
}

// A number in (0, 1], written as digits with at most one '.'.
bool parse_iou(std::string_view text, double* iou) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(),
                                         value, std::chars_format::fixed);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !(value > 0 && value <= 1)) {
    return false;
  }
  *iou = value;
  return true;
}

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

// The entries of a list option: the comma-separated items of `value`, or
// with "@FILE" the lines of FILE, read into `*file_text`; `*from_file`
// says which.
bool list_entries(const char* option, std::string_view value,
                  std::string* file_text,
                  std::vector<std::string_view>* entries, bool* from_file,
                  std::string* error) {
  *from_file = !value.empty() && value[0] == '@';
  if (!*from_file) {
    *entries = split_commas(value);
    return true;
  }
  const std::string path(value.substr(1));
  std::string cause;
  if (!read_list_file(path, file_text, &cause)) {
    *error = usage_error(std::string(option) + ": cannot read '" + path +
                         "': " + cause);
    return false;
  }
  *entries = split_lines(*file_text);
  return true;
}

// --classes=LIST or --classes=@FILE: names, none empty, except that empty
// lines of a file are skipped.
bool parse_classes(std::string_view value, RuleOptions* rules,
                   std::string* error) {
  std::string text;
  std::vector<std::string_view> names;
  bool from_file = false;
  if (!list_entries("--classes", value, &text, &names, &from_file, error)) {
    return false;
  }
  rules->classes.clear();
  rules->class_order.clear();
  for (const std::string_view name : names) {
    if (name.empty() && from_file) continue;
    if (name.empty()) {
      *error = usage_error("--classes: an empty name in '" +
                           std::string(value) + "'");
      return false;
    }
    if (rules->classes.emplace(name).second) {
      rules->class_order.emplace_back(name);
    }
  }
  if (rules->classes.empty()) {
    *error = usage_error("--classes: no name in '" + std::string(value) + "'");
    return false;
  }
  rules->keep_classes = true;
  return true;
}

// --rename=OLD=NEW[,OLD=NEW...] or --rename=@FILE, lines OLD<TAB>NEW; empty
// lines of a file are skipped. OLD and NEW are not empty, and no OLD comes
// twice.
bool parse_rename(std::string_view value, RuleOptions* rules,
                  std::string* error) {
  std::string text;
  std::vector<std::string_view> pairs;
  bool from_file = false;
  if (!list_entries("--rename", value, &text, &pairs, &from_file, error)) {
    return false;
  }
  rules->rename.clear();
  const char separator = from_file ? '\t' : '=';
  for (const std::string_view pair : pairs) {
    if (pair.empty() && from_file) continue;
    const size_t split = pair.find(separator);
    if (split == 0 || split == std::string_view::npos ||
        split + 1 == pair.size()) {
      *error = usage_error(std::string("--rename: not ") +
                           (from_file ? "OLD<TAB>NEW" : "OLD=NEW") + ": '" +
                           std::string(pair) + "'");
      return false;
    }
    const std::string_view old_name = pair.substr(0, split);
    if (!rules->rename.emplace(old_name, pair.substr(split + 1)).second) {
      *error = usage_error("--rename: '" + std::string(old_name) +
                           "' is renamed twice");
      return false;
    }
  }
  if (rules->rename.empty()) {
    *error =
        usage_error("--rename: no OLD=NEW in '" + std::string(value) + "'");
    return false;
  }
  return true;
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
    case kClip:
      line->run.rules.clip = true;
      return true;
    case kMinSize:
      if (!parse_min_size(value, &line->run.rules.min_size)) {
        *error = usage_error("--min-size: not a whole number from 1 to " +
                             std::to_string(kMaxMinSize) + ": '" + value + "'");
        return false;
      }
      return true;
    case kMaxAspect:
      if (!parse_max_aspect(value, &line->run.rules)) {
        *error = usage_error(
            "--max-aspect: not 'off' or a number above 1 of at most " +
            std::to_string(kMaxAspectDigits) + " digits: '" + value + "'");
        return false;
      }
      return true;
    case kClasses:
      return parse_classes(value, &line->run.rules, error);
    case kRename:
      return parse_rename(value, &line->run.rules, error);
    case kDedupe:
      line->run.rules.dedupe = true;
      line->run.rules.dedupe_iou = 1;
      if (value != nullptr && !parse_iou(value, &line->run.rules.dedupe_iou)) {
        *error = usage_error("--dedupe: not a number above 0 and at most 1: '" +
                             std::string(value) + "'");
        return false;
      }
      return true;
    case kStats:
      line->run.stats = true;
      return true;
    case kHtml:
      if (*value == '\0') {
        *error = usage_error("--html: the file name is empty");
        return false;
      }
      line->run.html_path = value;
      return true;
    case kProgress: {
      const std::string_view when = value;
      if (when == "auto") {
        line->progress = CommandLine::Progress::kAuto;
      } else if (when == "always") {
        line->progress = CommandLine::Progress::kAlways;
      } else if (when == "never") {
        line->progress = CommandLine::Progress::kNever;
      } else {
        *error = usage_error("--progress: not one of auto, always, never: '" +
                             std::string(value) + "'");
        return false;
      }
      return true;
    }
    case kStrict:
      line->strict = true;
      return true;
    case kCheckImages:
      if (value == nullptr || std::string_view(value) == "header") {
        line->run.check_images = ImageCheck::kHeader;
      } else if (std::string_view(value) == "decode") {
        line->run.check_images = ImageCheck::kDecode;
      } else {
        *error = usage_error("--check-images: not 'header' or 'decode': '" +
                             std::string(value) + "'");
        return false;
      }
      return true;
    case kFixSize:
      line->run.fix_size = true;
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

bool came_later(size_t row) { return kOptionTable[row].id >= kClip; }

// Some options came after the others. An abbreviation that matches exactly
// one of the others keeps the meaning it had before them, however many of
// the later options it also matches: "--re" is still --report, "--d" still
// --dry-run, "--s" still --sync, "--h" still --help. Returns that row, or -1
// when this does not apply and getopt_long decides.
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

bool takes_next_word(const OptionSpec& row) {
  return row.value_name != nullptr && !row.value_optional;
}

// The words of argv[1..argc), with each abbreviation that row_kept_for()
// settles written out, so that getopt_long sees no ambiguity there. The
// words are scanned as getopt_long takes them, in order, so that a value
// in the next word ("--report --d") is left alone.
std::vector<std::string> settle_abbreviations(int argc, char* const* argv) {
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
            [&](const OptionSpec& o) { return o.short_name == word[c]; });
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
     "are opened, not read, but with --check-images)"},
    {kQuiet, "quiet", 'q', nullptr,
     "print no per-entry lines; the empty line, the\n"
     "summary and errors as usual"},
    {kJobs, "jobs", 'j', "N",
     "use at most N worker threads (N from 1 to 1024);\n"
     "1 handles one entry at a time on one thread;\n"
     "default: one per core, at most 8"},
    {kImageExt, "image-ext", 0, "LIST",
     "comma-separated image extensions tried in order\n"
     "for each stem, e.g. .jpg,.jpeg,.png; the first\n"
     "image that exists pairs and keeps its file name\n"
     "(default .jpg)"},
    {kImageSets, "image-sets", 0, nullptr,
     "carry IN_ROOT/ImageSets/*/*.txt over, keeping the\n"
     "lines whose first field is a stem this run copied"},
    {kKeepGoing, "keep-going", 'k', nullptr,
     "skip an entry whose own annotation (or, with\n"
     "--check-images, image) cannot be used instead of\n"
     "ending the run (exit status 3)"},
    {kSync, "sync", 0, nullptr,
     "flush every output file and directory to disk\n"
     "before the summary: exit status 0 then means the\n"
     "data is on disk"},
    {kClip, "clip", 0, nullptr,
     "move box bounds outside the image onto its edge\n"
     "(the size is the annotation's size/width and\n"
     "size/height, or with --check-images the image's)\n"
     "before boxes are judged, and remove boxes wholly\n"
     "outside it"},
    {kMinSize, "min-size", 0, "N",
     "remove boxes whose whole-pixel width or height is\n"
     "at least 1 but below N (default 1)"},
    {kMaxAspect, "max-aspect", 0, "R",
     "remove boxes at least R times as wide as high, or\n"
     "as high as wide; R is a number above 1, or off to\n"
     "remove none for their shape (default 6)"},
    {kClasses, "classes", 0, "LIST",
     "keep only objects whose name is in the comma-\n"
     "separated LIST, or with @FILE one name a line"},
    {kRename, "rename", 0, "OLD=NEW,...",
     "replace each name OLD with NEW before any other\n"
     "rule; with @FILE, lines OLD<TAB>NEW"},
    {kDedupe, "dedupe", 0, "IOU",
     "remove an object whose box overlaps an earlier\n"
     "kept box of the same name by an intersection\n"
     "over union of at least IOU, in (0, 1]; --dedupe\n"
     "alone is --dedupe=1: the same box",
     true},
    {kStats, "stats", 0, nullptr,
     "after the summary, a table of the objects per\n"
     "label (read, kept, removed for each reason,\n"
     "changed), a total row and the entries per outcome"},
    {kHtml, "html", 0, "FILE",
     "write the run's page to FILE, one self-contained\n"
     "HTML file: the counts, the table per label,\n"
     "distributions and a gallery per removal reason,\n"
     "images linked by relative path; put in place\n"
     "whole when the run ends, showing the error after\n"
     "a failure; FILE may not lie in the Annotations or\n"
     "JPEGImages of the input or the output"},
    {kProgress, "progress", 0, "WHEN",
     "draw one progress line on standard error: auto\n"
     "(the default: when standard error is a terminal\n"
     "and standard output is not, or with -q), always\n"
     "or never"},
    {kStrict, "strict", 0, nullptr,
     "exit status 4 when the run went through but\n"
     "removed or changed anything or found entries\n"
     "without an image (3 still wins with --keep-going)"},
    {kCheckImages, "check-images", 0, "LEVEL",
     "check every paired image, at LEVEL header (the\n"
     "default: format, size, orientation, cut short) or\n"
     "decode (also decoded whole); an image that fails\n"
     "ends the run (with -k, its entry is skipped), and\n"
     "the rules take the image's size from the image",
     true},
    {kFixSize, "fix-size", 0, nullptr,
     "write the image's stored width and height into\n"
     "the annotation's size where it differs or is\n"
     "missing; implies --check-images"},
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
    longs.push_back({row.long_name,
                     row.value_name == nullptr ? no_argument
                     : row.value_optional      ? optional_argument
                                               : required_argument,
                     nullptr, row.id});
  }
  longs.push_back({nullptr, 0, nullptr, 0});
  const std::string shorts = short_option_string();

  // argv as getopt_long is to see it; messages name options as written.
  std::vector<std::string> words = settle_abbreviations(argc, argv);
  std::vector<char*> settled{argv[0]};
  for (std::string& word : words) settled.push_back(word.data());
  settled.push_back(nullptr);

  std::vector<std::string> positional;
  bool help = false, version = false;
  std::lock_guard<std::mutex> lock(g_getopt_mutex);
  optind = 0;  // a full reset of getopt's state
  opterr = 0;
  for (;;) {
    const int before = optind;
    int id = getopt_long(argc, settled.data(), shorts.c_str(), longs.data(),
                         nullptr);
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
