/*
 * Builds the text of --help and holds the short usage strings that error messages share.
 * help_text() starts with fixed prose and then goes through kOptionTable, where append_option()
 * adds one entry per row: a heading from option_heading(), then the description in a column of its
 * own. A new row in the table thus shows up in the help without a change here.
 */
#include "cli/usage.h"

#include <string_view>

#include "cli/option_table.h"

namespace annosift {
namespace {

constexpr size_t kHelpColumn = 24;  // where option descriptions start

// "  -n, --dry-run" or "      --report=FILE", padded to kHelpColumn.
std::string option_heading(const OptionRow& option) {
  std::string h = "  ";
  if (option.short_name != 0) {
    h += '-';
    h += option.short_name;
    h += ", ";
  } else {
    // Four spaces are as wide as "-n, ", so the long names line up whether or not a short one
    // stands before them.
    h += "    ";
  }
  h += "--";
  h += option.long_name;
  if (option.value_name != nullptr) {
    h += '=';
    h += option.value_name;
  }
  // At least two spaces must part the heading from its description. "  -n, --dry-run" has 15
  // characters and gets 9 spaces to reach column 24. A heading of 23 or more stands on its own
  // line, and the description starts on the next one at the same column.
  h += h.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - h.size(), ' ')
                                   : "\n" + std::string(kHelpColumn, ' ');
  return h;
}

void append_option(const OptionRow& option, std::string* out) {
  out->append(option_heading(option));
  std::string_view help = option.help;
  // Each newline in the description starts a new output line, indented to the column. On the last
  // piece find() gives npos, so substr() takes all that is left and the loop ends with a single
  // newline.
  for (;;) {
    const size_t end = help.find('\n');
    out->append(help.substr(0, end));
    out->push_back('\n');
    if (end == std::string_view::npos) return;
    help.remove_prefix(end + 1);
    out->append(kHelpColumn, ' ');
  }
}

}  // namespace

const char kUsage[] = "usage: annosift IN_ROOT OUT_ROOT\n";
const char kUsageSynopsis[] = "annosift [OPTION]... IN_ROOT OUT_ROOT";
const char kTryHelp[] = "Try 'annosift --help' for more information.\n";

std::string help_text() {
  std::string text = std::string("usage: ") + kUsageSynopsis + "\n";
  text +=
      "\n"
      "Writes a cleaned copy of the Pascal VOC dataset IN_ROOT "
      "(Annotations/*.xml,\n"
      "JPEGImages/*.jpg) to OUT_ROOT. Objects whose box has no whole-pixel "
      "width\n"
      "or height are removed and counted; objects whose whole-pixel box is at\n"
      "least six times as wide as high, or as high as wide, are removed;\n"
      "annotations left without any object are dropped (--keep-empty keeps\n"
      "them). Each kept annotation is written beside a byte copy of its\n"
      "image. One line per annotation entry and a closing summary go to\n"
      "standard output.\n"
      "\n"
      "Each object meets the rules in this order, and the first that removes\n"
      "it gives the reason: --rename, --classes, --clip, no whole-pixel width\n"
      "or height, --min-size, --max-aspect, --dedupe. --report records every\n"
      "removal and every change; with any of these (or --fix-size, --stats),\n"
      "one line after the summary counts every kind. Without them, a run that\n"
      "removed boxes of extreme shape ends with a note on standard error.\n"
      "\n"
      "An argument that starts with '-' is an option, unless it comes after\n"
      "'--'; give a root named like that as ./-x or after '--'. A value that\n"
      "may be left out (--dedupe, --check-images, --find-duplicates) is given\n"
      "only after '=': --dedupe=0.5, --check-images=decode.\n"
      "\n"
      "Exit status: 0 on success, 1 when the run failed (one line on standard\n"
      "error names the file and the cause), 2 on a usage error, 3 when\n"
      "--keep-going skipped annotations or images that could not be used, 4\n"
      "when the run went through with --strict but removed or changed\n"
      "anything, found entries without an image, or found copies of an\n"
      "image across split lists (--find-duplicates with --image-sets).\n"
      "\n"
      "SIGINT, SIGTERM or SIGHUP stops the run before its next entry; its\n"
      "report and page end in \"cancelled by SIG<NAME>\", and the process "
      "then\n"
      "ends by the signal. A second one ends it at once.\n"
      "\n"
      "Options:\n";
  // Options appear in the order of the table, directly after the "Options:" line.
  for (size_t k = 0; k < kOptionCount; ++k)
    append_option(kOptionTable[k], &text);
  return text;
}

}  // namespace annosift
