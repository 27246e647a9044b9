#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace annosift {

// The parsers of the options' values. Each reads the whole text of one
// value and returns true with the value in its output, or false when the
// text is no such value (the output is then unspecified). None reads a
// file or says why; the option table words the message.

// The most bytes of a value (or a line of a list file) that an error
// quotes.
constexpr size_t kMaxQuotedBytes = 60;

// `value` as an error quotes it: between single quotes, and when longer
// than kMaxQuotedBytes only its first bytes up to there (not cutting a
// UTF-8 sequence), followed by "...".
std::string quoted_value(std::string_view value);

// The most worker threads --jobs may ask for.
constexpr unsigned kMaxJobs = 1024;
// The largest --min-size: every whole number up to it is a double.
constexpr uint64_t kMaxMinSize = uint64_t{1} << 53;
// The most digits of a --max-aspect ratio, which is held exactly.
constexpr int kMaxAspectDigits = 18;

// A whole number from 1 to kMaxJobs.
bool parse_jobs(std::string_view text, unsigned* jobs);

// A comma-separated list of extensions, each non-empty, starting with '.'
// and holding no '/'.
bool parse_image_exts(std::string_view text, std::vector<std::string>* exts);
// The same from the extensions `items`, each whole: at least one.
bool image_exts_from_items(const std::vector<std::string>& items,
                           std::vector<std::string>* exts);

// A whole number from 1 to kMaxMinSize.
bool parse_min_size(std::string_view text, uint64_t* size);

// "off" (shape false), or a decimal number above 1 of at most
// kMaxAspectDigits digits: digits, optionally a '.' and more digits.
bool parse_max_aspect(std::string_view text, bool* shape, AspectLimit* limit);

// A number in (0, 1], written as digits with at most one '.', held as the
// decimal it is: its decimals but trailing zeros at most 18.
bool parse_iou(std::string_view text, OverlapLimit* iou);

// auto, always or never.
bool parse_progress(std::string_view text, CommandLine::Progress* progress);

// header or decode.
bool parse_check_level(std::string_view text, ImageCheck* level);

// exact, near, or near:D with D a whole number from 0 to 32 (near alone:
// 8).
bool parse_duplicate_search(std::string_view text, DuplicateSearch* search);

// The formats a dataset is read in: voc or yolo.
bool parse_format(std::string_view text, DatasetFormat* format);

// A comma-separated list of the export formats coco and yolo, each named at
// most once.
bool parse_exports(std::string_view text, ExportFormats* formats);
// The same from the format names `items`, each whole: at least one.
bool exports_from_items(const std::vector<std::string>& items,
                        ExportFormats* formats);

}  // namespace annosift
