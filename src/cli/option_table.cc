/*
 * Ties each command-line option to its help text and to the function that carries it out. An apply
 * function gets the value as text, records the setting in a CommandLine and returns true, or
 * returns false with the reason in `*cause`. Flags ignore the value, options whose value may be
 * left out test it for null, and the others read it at once. Some list options have a second
 * function for items that are already apart. Settings are recorded here, not acted on, except that
 * --classes and --rename read an "@FILE" while they are applied.
 */
#include "cli/option_table.h"

#include <string_view>

#include "cli/list_option.h"
#include "cli/option_values.h"

namespace annosift {
namespace {

// A value that is not what the option takes: `what` it is not, and the
// value as given.
bool refuse(const std::string& what, const char* value, std::string* cause) {
  *cause = what + ": " + quoted_value(value);
  // The result is false in every case, so that a caller can write `parse(...) || refuse(...)`:
  // true when the value parsed, else false with the cause filled in.
  return false;
}

// A file name that may not be empty.
bool take_file_name(const char* value, std::string* path, std::string* cause) {
  // Reads the first character, so `value` may not be null; the rows that lead here do not mark
  // their value as optional. An empty name is refused before `*path` is touched.
  if (*value == '\0') {
    *cause = "the file name is empty";
    return false;
  }
  *path = value;
  // The name is stored as given, without a look at the file system. A second call replaces the
  // first name.
  return true;
}

// An empty name has to be refused here, since an empty report_path could not be told from one that
// was not given.
bool apply_report(const char* value, CommandLine* line, std::string* cause) {
  return take_file_name(value, &line->run.report_path, cause);
}

// The pattern of the flags: value and cause are unnamed because neither is used, the field is set
// to true, and the call cannot fail. Giving a flag twice changes nothing.
bool apply_dry_run(const char*, CommandLine* line, std::string*) {
  line->run.dry_run = true;
  return true;
}

// Kept on the command line itself, not in its `run` options: run_command() hands it to the
// reporter and to the choice of whether a progress line is drawn by default.
bool apply_quiet(const char*, CommandLine* line, std::string*) {
  line->quiet = true;
  return true;
}

// The parser writes straight into `line->jobs`, and `||` calls refuse() only when it fails. The
// message takes its bound from kMaxJobs, but the help text in the table spells out 1024, so a
// change of the constant has to be made there too.
bool apply_jobs(const char* value, CommandLine* line, std::string* cause) {
  return parse_jobs(value, &line->jobs) ||
         refuse("not a whole number from 1 to " + std::to_string(kMaxJobs),
                value, cause);
}

// Shared by the two forms of --image-ext, so that both refuse with the same words. The text form
// adds the quoted value after it.
constexpr char kNotImageExts[] =
    "not a comma-separated list of extensions that start with '.' and hold "
    "no '/'";

bool apply_image_ext(const char* value, CommandLine* line, std::string* cause) {
  return parse_image_exts(value, &line->run.image_exts) ||
         refuse(kNotImageExts, value, cause);
}

// The items arrive one by one, so there is no single value to quote and refuse() is not used; the
// cause is the bare text.
bool apply_image_ext_items(const std::vector<std::string>& items,
                           CommandLine* line, std::string* cause) {
  // The item parser returns no cause of its own, hence the fixed one below.
  if (image_exts_from_items(items, &line->run.image_exts)) return true;
  *cause = kNotImageExts;
  return false;
}

bool apply_image_sets(const char*, CommandLine* line, std::string*) {
  line->run.image_sets = true;
  return true;
}

// Entries skipped under this setting still show in the end: run_command() returns 3 when the
// counters hold unusable entries or images, ahead of the status 4 of --strict.
bool apply_keep_going(const char*, CommandLine* line, std::string*) {
  line->run.keep_going = true;
  return true;
}

bool apply_keep_empty(const char*, CommandLine* line, std::string*) {
  line->run.keep_empty = true;
  return true;
}

bool apply_sort(const char*, CommandLine* line, std::string*) {
  line->run.sort = true;
  return true;
}

bool apply_sync(const char*, CommandLine* line, std::string*) {
  line->run.sync = true;
  return true;
}

bool apply_replace(const char*, CommandLine* line, std::string*) {
  line->run.replace = true;
  return true;
}

// Stored in the nested `rules`, with the other settings that decide which objects stay, rather
// than in `run` itself.
bool apply_clip(const char*, CommandLine* line, std::string*) {
  line->run.rules.clip = true;
  return true;
}

// The same form as --jobs, with the upper bound in the message taken from kMaxMinSize.
bool apply_min_size(const char* value, CommandLine* line, std::string* cause) {
  return parse_min_size(value, &line->run.rules.min_size) ||
         refuse("not a whole number from 1 to " + std::to_string(kMaxMinSize),
                value, cause);
}

bool apply_max_aspect(const char* value, CommandLine* line,
                      std::string* cause) {
  // One parse fills two fields, `shape` and `max_aspect`, because the value is either the word off
  // or a number. Code that sets one of them elsewhere has to keep the other in step.
  RuleOptions& rules = line->run.rules;
  return parse_max_aspect(value, &rules.shape, &rules.max_aspect) ||
         refuse("not 'off' or a number above 1 of at most " +
                    std::to_string(kMaxAspectDigits) + " digits",
                value, cause);
}

// No refuse() here: parse_classes() sets its own cause, which may be about a file that cannot be
// read, and a general message would hide it. It also clears the earlier names, so of two --classes
// the last counts and the lists are not joined.
bool apply_classes(const char* value, CommandLine* line, std::string* cause) {
  return parse_classes(value, &line->run.rules, cause);
}

// As with the classes, the cause comes from the parser and a later list replaces the earlier one.
// An OLD given twice is refused within one list, not across two options.
bool apply_rename(const char* value, CommandLine* line, std::string* cause) {
  return parse_rename(value, &line->run.rules, cause);
}

// Each item is one whole name: "a,b" is a single class here, while apply_classes() would make two
// of it, and a leading '@' does not name a file.
bool apply_classes_items(const std::vector<std::string>& items,
                         CommandLine* line, std::string* cause) {
  return classes_from_items(items, &line->run.rules, cause);
}

// The items are a flat run of OLD and NEW in turn: a, b, c, d means a -> b and c -> d. An odd
// number is refused, as the last name lacks its partner.
bool apply_rename_items(const std::vector<std::string>& items,
                        CommandLine* line, std::string* cause) {
  return rename_from_items(items, &line->run.rules, cause);
}

bool apply_dedupe(const char* value, CommandLine* line, std::string* cause) {
  RuleOptions& rules = line->run.rules;
  // Switched on before the value is looked at, because the bare option is enough to ask for it.
  rules.dedupe = true;
  // Back to the default limit first, so that a bare --dedupe after --dedupe=0.5 does not keep 0.5.
  rules.dedupe_iou = OverlapLimit();
  // The null test has to come first: it accepts the bare option and keeps a null pointer from
  // parse_iou() and refuse().
  return value == nullptr || parse_iou(value, &rules.dedupe_iou) ||
         refuse("not a number above 0 and at most 1", value, cause);
}

// Digits with at most one '.', as a number is written.
bool looks_like_number(std::string_view word) {
  // Judges the shape alone: "0.5", ".5", "1." and "7" pass, while "", ".", "-1" and "1e3" do not.
  // Whether the number is in range is left to apply_dedupe().
  bool digit = false;
  bool point = false;
  for (const char c : word) {
    // A second '.' fails this test, is no digit either, and so ends in the refusal below: "1.2.3"
    // is not a number.
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  // Without a digit there is no number, which rules out the empty word and a lone '.'.
  return digit;
}

bool apply_stats(const char*, CommandLine* line, std::string*) {
  line->run.stats = true;
  return true;
}

bool apply_html(const char* value, CommandLine* line, std::string* cause) {
  return take_file_name(value, &line->run.html_path, cause);
}

// The setting is weighed in run_command(): kAlways draws the line in any case, kAuto asks
// progress_by_default(), and otherwise there is none.
bool apply_progress(const char* value, CommandLine* line, std::string* cause) {
  return parse_progress(value, &line->progress) ||
         refuse("not one of auto, always, never", value, cause);
}

// Takes effect after the run: when something was found to clean, run_command() returns 4 where it
// would have returned 0. A failed run still returns 1.
bool apply_strict(const char*, CommandLine* line, std::string*) {
  line->strict = true;
  return true;
}

bool apply_check_images(const char* value, CommandLine* line,
                        std::string* cause) {
  // The bare option means the header level. The return keeps the null pointer from the parser,
  // which needs text.
  if (value == nullptr) {
    line->run.check_images = ImageCheck::kHeader;
    return true;
  }
  return parse_check_level(value, &line->run.check_images) ||
         refuse("not 'header' or 'decode'", value, cause);
}

bool apply_find_duplicates(const char* value, CommandLine* line,
                           std::string* cause) {
  // Filled apart from `line`, so that a refused value leaves the earlier setting as it was. With
  // the bare option it keeps its default state, which the help describes as exact.
  DuplicateSearch search;
  // The order matters: a null value skips the parser and goes on to the assignment.
  if (value != nullptr && !parse_duplicate_search(value, &search))
    return refuse("not 'exact', 'near' or 'near:D' (D from 0 to 32)", value,
                  cause);
  line->run.find_duplicates = search;
  return true;
}

// Records the wish alone and leaves `find_duplicates` as it is, so the two options may come in
// either order.
bool apply_dedupe_images(const char*, CommandLine* line, std::string*) {
  line->run.dedupe_images = true;
  return true;
}

bool apply_split(const char* value, CommandLine* line, std::string* cause) {
  SplitPlan plan;
  std::string error;
  // The parser says what is wrong with the plan, and refuse() puts the quoted value after it,
  // giving "<error>: <value>".
  if (!parse_split_plan(value, &plan, &error)) {
    return refuse(error, value, cause);
  }
  // Reached only with a plan parsed in full; a refused one does not disturb an earlier plan.
  line->run.split = std::move(plan);
  return true;
}

// Runs the real parser on a throwaway level, so a word passes here exactly when
// apply_check_images() would accept it. New levels need no change in this function.
bool looks_like_level(std::string_view word) {
  ImageCheck level;
  return parse_check_level(word, &level);
}

// The same for --find-duplicates: the parser decides and its result is dropped.
bool looks_like_search(std::string_view word) {
  DuplicateSearch search;
  return parse_duplicate_search(word, &search);
}

bool apply_format(const char* value, CommandLine* line, std::string* cause) {
  // The starting value is just a placeholder for the parser to overwrite. It does not make voc the
  // default, since `run.format` is assigned only once a value has parsed.
  DatasetFormat format = DatasetFormat::voc;
  if (!parse_format(value, &format)) {
    return refuse("not 'voc', 'yolo' or 'coco'", value, cause);
  }
  line->run.format = format;
  return true;
}

bool apply_coco(const char* value, CommandLine* line, std::string* cause) {
  // Refuses an empty name as take_file_name() does, but in the form that ends with the quoted
  // value. `value` may not be null.
  if (*value == '\0') return refuse("not a file name", value, cause);
  // `run.format` is not set here, so code that needs the format has to look at both fields.
  line->run.coco_file = value;
  return true;
}

// Sets this one field and leaves `check_images` alone, although the help says that the option
// implies the check.
bool apply_fix_size(const char*, CommandLine* line, std::string*) {
  line->run.fix_size = true;
  return true;
}

// Shared by the two forms of --export, like kNotImageExts. It names the formats in prose, so a new
// format has to be added to it by hand.
constexpr char kNotExports[] =
    "not a comma-separated list of the formats coco, yolo and voc, each at "
    "most once";

bool apply_export(const char* value, CommandLine* line, std::string* cause) {
  return parse_exports(value, &line->run.exports) ||
         refuse(kNotExports, value, cause);
}

// The items form has no single value to quote, so the cause is the shared text as it stands.
bool apply_export_items(const std::vector<std::string>& items,
                        CommandLine* line, std::string* cause) {
  if (exports_from_items(items, &line->run.exports)) return true;
  *cause = kNotExports;
  return false;
}

// --help wins over --version, and either over a run.
bool apply_help(const char*, CommandLine* line, std::string*) {
  line->action = CommandLine::Action::kHelp;
  return true;
}

bool apply_version(const char*, CommandLine* line, std::string*) {
  // This test is needed here and not in apply_help(), which overwrites whatever stands: "--help
  // --version" and "--version --help" both end as kHelp.
  if (line->action != CommandLine::Action::kHelp) {
    line->action = CommandLine::Action::kVersion;
  }
  return true;
}

}  // namespace

// A row without `value_name` is a flag, whose function ignores its value. The rows with
// `value_optional` are those whose functions accept null, so setting it on another row would hand
// null to code that reads the value. Designated initializers must follow the order in which
// OptionRow declares its fields, and a field left out gets its default. The help texts break their
// lines by hand and repeat limits and defaults as plain words, which have to be kept in step with
// the code.
const OptionRow kOptionTable[] = {
    {.long_name = "report",
     .value_name = "FILE",
     .help = "write a JSON Lines record of every entry, every\n"
             "removed object and why, and the summary or the\n"
             "error to FILE, put in place whole when the run\n"
             "ends; FILE may not lie in the input's Annotations\n"
             "or JPEGImages",
     .apply = apply_report},
    {.long_name = "dry-run",
     .short_name = 'n',
     .help = "read and judge everything and print what the run\n"
             "would print, but create and write nothing except\n"
             "the report; failures that only writing can meet\n"
             "(no space, a directory at an output path, an\n"
             "output root that cannot be made) are not\n"
             "predicted, nor reading an image's bytes (images\n"
             "are opened, not read, but with --check-images)",
     .apply = apply_dry_run},
    {.long_name = "quiet",
     .short_name = 'q',
     .help = "print no per-entry lines; the empty line, the\n"
             "summary and errors as usual",
     .apply = apply_quiet},
    {.long_name = "jobs",
     .short_name = 'j',
     .value_name = "N",
     .help = "use at most N worker threads (N from 1 to 1024);\n"
             "1 handles one entry at a time on one thread;\n"
             "default: one per core, at most 8",
     .apply = apply_jobs},
    {.long_name = "image-ext",
     .value_name = "LIST",
     .help = "comma-separated image extensions tried in order\n"
             "for each stem, e.g. .jpg,.jpeg,.png; the first\n"
             "image that exists pairs and keeps its file name\n"
             "(default .jpg)",
     .apply = apply_image_ext,
     .apply_items = apply_image_ext_items},
    {.long_name = "image-sets",
     .help = "carry IN_ROOT/ImageSets/*/*.txt over, keeping the\n"
             "lines whose first field is a stem this run copied",
     .apply = apply_image_sets},
    {.long_name = "keep-going",
     .short_name = 'k',
     .help = "skip an entry whose own annotation (or, with\n"
             "--check-images, image) cannot be used instead of\n"
             "ending the run (exit status 3)",
     .apply = apply_keep_going},
    {.long_name = "keep-empty",
     .help = "write an annotation left without objects (or\n"
             "holding none) beside its image as a background\n"
             "image, rather than drop it: its line says\n"
             "\"copied without objects\", and a line after the\n"
             "summary counts them; the export gives it an empty\n"
             "label file and a COCO image without annotations",
     .apply = apply_keep_empty},
    {.long_name = "sync",
     .help = "flush every output file and directory to disk\n"
             "before the summary: exit status 0 then means the\n"
             "data is on disk",
     .apply = apply_sync},
    {.long_name = "replace",
     .help = "build the whole output (Annotations/, JPEGImages/,\n"
             "with --image-sets ImageSets/, the export) beside\n"
             "what OUT_ROOT holds and swap it in by renames once\n"
             "the run has gone through; after a failure the\n"
             "earlier output stands as it was",
     .apply = apply_replace},
    {.long_name = "sort",
     .help = "take the entries in byte order of their annotation\n"
             "file names, not the directory's listing order, so\n"
             "that the same dataset gives the same lines, report,\n"
             "page and export everywhere",
     .apply = apply_sort},
    {.long_name = "clip",
     .help = "move box bounds outside the image onto its edge\n"
             "(the size is the annotation's size/width and\n"
             "size/height, or with --check-images the image's)\n"
             "before boxes are judged, and remove boxes wholly\n"
             "outside it",
     .apply = apply_clip},
    {.long_name = "min-size",
     .value_name = "N",
     .help = "remove boxes whose whole-pixel width or height is\n"
             "at least 1 but below N (default 1)",
     .apply = apply_min_size},
    {.long_name = "max-aspect",
     .value_name = "R",
     .help = "remove boxes at least R times as wide as high, or\n"
             "as high as wide; R is a number above 1, or off to\n"
             "remove none for their shape (default 6)",
     .apply = apply_max_aspect},
    {.long_name = "classes",
     .value_name = "LIST",
     .help = "keep only objects whose name is in the comma-\n"
             "separated LIST, or with @FILE one name a line",
     .apply = apply_classes,
     .apply_items = apply_classes_items},
    {.long_name = "rename",
     .value_name = "OLD=NEW,...",
     .help = "replace each name OLD with NEW before any other\n"
             "rule; with @FILE, lines OLD<TAB>NEW",
     .apply = apply_rename,
     .apply_items = apply_rename_items},
    {.long_name = "dedupe",
     .value_name = "IOU",
     .help = "remove an object whose box overlaps an earlier\n"
             "kept box of the same name by an intersection\n"
             "over union of at least IOU, in (0, 1]; --dedupe\n"
             "alone is --dedupe=1: the same box",
     .value_optional = true,
     .apply = apply_dedupe,
     .looks_like_value = looks_like_number},
    {.long_name = "stats",
     .help = "after the summary, the line of every removal and\n"
             "change, then a table of the objects per label\n"
             "(read, kept, removed for each reason, changed), a\n"
             "total row and the entries per outcome",
     .apply = apply_stats},
    {.long_name = "html",
     .value_name = "FILE",
     .help = "write the run's page to FILE, one self-contained\n"
             "HTML file: the run's paths, options, date and\n"
             "version, the counts, the table per label,\n"
             "distributions, a gallery per removal reason and\n"
             "kind of change, a sample of kept entries, the\n"
             "groups of duplicate images, images linked by\n"
             "relative path; put in place\n"
             "whole when the run ends, showing the error after\n"
             "a failure; FILE may not lie in the Annotations or\n"
             "JPEGImages of the input or the output",
     .apply = apply_html},
    {.long_name = "progress",
     .value_name = "WHEN",
     .help = "draw one progress line on standard error: auto\n"
             "(the default: when standard error is a terminal\n"
             "and standard output is not, or with -q), always\n"
             "or never; its first line tells the format found",
     .apply = apply_progress},
    {.long_name = "strict",
     .help = "exit status 4 when the run went through but\n"
             "removed or changed anything (a size that\n"
             "--fix-size rewrote too) or found entries\n"
             "without an image, or with --find-duplicates and\n"
             "--image-sets an image with a copy in another split\n"
             "(3 still wins with --keep-going), with one line on\n"
             "standard error naming what",
     .apply = apply_strict},
    {.long_name = "format",
     .value_name = "FORMAT",
     .help = "read IN_ROOT as FORMAT: voc (Annotations/,\n"
             "JPEGImages/), yolo (images/, labels/,\n"
             "classes.txt) or coco (an instances JSON at the\n"
             "root or in annotations/, with its image folder),\n"
             "and write OUT_ROOT in it; without it, yolo or\n"
             "coco where IN_ROOT holds that layout alone, else\n"
             "voc",
     .apply = apply_format},
    {.long_name = "coco",
     .value_name = "FILE",
     .help = "read IN_ROOT as COCO, its instances file FILE\n"
             "(relative to IN_ROOT, or absolute), written to\n"
             "the same place in OUT_ROOT",
     .apply = apply_coco},
    {.long_name = "check-images",
     .value_name = "LEVEL",
     .help = "check every paired image, at LEVEL header (the\n"
             "default: format, size, orientation, cut short) or\n"
             "decode (also decoded whole); an image that fails\n"
             "ends the run (with -k, its entry is skipped), and\n"
             "the rules take the image's size from the image",
     .value_optional = true,
     .apply = apply_check_images,
     .looks_like_value = looks_like_level},
    {.long_name = "fix-size",
     .help = "write the image's stored width and height into\n"
             "the annotation's size where it differs or is\n"
             "missing; implies --check-images",
     .apply = apply_fix_size},
    {.long_name = "find-duplicates",
     .value_name = "KIND",
     .help = "look for duplicate images, of KIND exact (the\n"
             "default: the same bytes) or near[:D] (also the\n"
             "same picture re-encoded, resized, lightly cropped\n"
             "or brightened: perceptual hashes within D bits,\n"
             "default 8); each group in the report, and a line\n"
             "after the summary counts them; with --image-sets,\n"
             "a note per kind of leak (copies across splits)",
     .value_optional = true,
     .apply = apply_find_duplicates,
     .looks_like_value = looks_like_search},
    {.long_name = "dedupe-images",
     .help = "keep one image of each group of copies that\n"
             "--find-duplicates finds (exact copies without it):\n"
             "the first in the entries' order, or with\n"
             "--image-sets the first in train; drop the others\n"
             "with their annotations (duplicate_image) and from\n"
             "the split lists; images are hashed before the\n"
             "first entry",
     .apply = apply_dedupe_images},
    {.long_name = "split",
     .value_name = "PLAN",
     .help = "write new split lists of the images copied, PLAN\n"
             "NAME=FRACTION,...[:seed=N] (train=0.8,val=0.1,\n"
             "test=0.1): each group of copies that\n"
             "--find-duplicates finds (exact copies without it)\n"
             "in one split, the labels spread in proportion,\n"
             "the same lists for a seed everywhere; VOC's\n"
             "ImageSets/Main/NAME.txt, YOLO's NAME.txt; not\n"
             "with --image-sets",
     .apply = apply_split},
    {.long_name = "export",
     .value_name = "LIST",
     .help = "also write the kept objects for trainers, in the\n"
             "comma-separated formats of LIST: coco\n"
             "(annotations.json), yolo (labels/<stem>.txt,\n"
             "classes.txt, data.yaml, the images link, train.txt\n"
             "and the split lists, yolo.data), voc (Annotations/,\n"
             "a JPEGImages link to the images; not from VOC); put in\n"
             "place when the\n"
             "run has gone through, none after a failure or in\n"
             "a dry run; a kept entry without a usable size\n"
             "fails",
     .apply = apply_export,
     .apply_items = apply_export_items},
    {.long_name = "help",
     .help = "show this help and exit",
     .apply = apply_help},
    {.long_name = "version",
     .help = "show the version and exit",
     .apply = apply_version},
};
// Worked out from the array, so a new row is counted without a change here. It has to stay in this
// file after the table, where the array's full size is known.
const size_t kOptionCount = sizeof kOptionTable / sizeof kOptionTable[0];

}  // namespace annosift
