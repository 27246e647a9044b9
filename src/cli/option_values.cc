/*
 * Turns the text of one option value into its typed form: a bounded whole number, a decimal held
 * as an integer with its count of decimals, one of a few fixed words, or a comma-separated list.
 * The bounded whole numbers go through one shared template, and the list parsers split at commas
 * before handing the pieces to the function that also takes ready-made items. Failure is reported
 * only by returning false, and nothing is kept between calls.
 */
#include "cli/option_values.h"

#include <charconv>

namespace annosift {
namespace {

// A whole number from `least` to `most`, in decimal digits alone.
template <typename Number>
bool parse_whole(std::string_view text, Number least, Number most,
                 Number* number) {
  Number n = 0;
  // from_chars skips no white space and takes no '+', nor a '-' for an unsigned Number, so such
  // texts fail through `ec`. So does a number too large for the type, which therefore cannot wrap
  // into the range.
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), n);
  // The `end` test refuses trailing characters: "2x" converts to 2 but stops at the x.
  if (ec != std::errc() || end != text.data() + text.size() || n < least ||
      n > most) {
    return false;
  }
  *number = n;
  return true;
}

// The comma-separated items of `text`; one, empty, for an empty text.
std::vector<std::string> split_commas(std::string_view text) {
  std::vector<std::string> items;
  for (;;) {
    const size_t comma = text.find(',');
    // With no comma left, substr takes the whole rest, so the last item is stored before the
    // return. ".a,,.b" gives ".a", "" and ".b", and a trailing comma gives a final empty item.
    items.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string quoted_value(std::string_view value) {
  if (value.size() <= kMaxQuotedBytes) return "'" + std::string(value) + "'";
  // value[end] is the first byte left out; it exists because the value is longer than
  // kMaxQuotedBytes here. With 59 letters and a two-byte character, `end` moves from 60 to 59,
  // where that character starts.
  size_t end = kMaxQuotedBytes;
  // Back to the start of a UTF-8 sequence (at most three bytes of one
  // follow its first), so that none is cut in two.
  while (end > kMaxQuotedBytes - 3 &&
         (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) {
    --end;
  }
  return "'" + std::string(value.substr(0, end)) + "...'";
}

bool parse_jobs(std::string_view text, unsigned* jobs) {
  return parse_whole(text, 1u, kMaxJobs, jobs);
}

bool parse_image_exts(std::string_view text, std::vector<std::string>* exts) {
  return image_exts_from_items(split_commas(text), exts);
}

bool image_exts_from_items(const std::vector<std::string>& items,
                           std::vector<std::string>* exts) {
  for (const std::string& ext : items) {
    // The empty test must come first, as ext[0] is meaningful only for a non-empty item.
    if (ext.empty() || ext[0] != '.' || ext.find('/') != std::string::npos) {
      return false;
    }
  }
  *exts = items;
  // An empty list passes the loop untested, so it is refused here.
  return !items.empty();
}

bool parse_min_size(std::string_view text, uint64_t* size) {
  return parse_whole(text, uint64_t{1}, kMaxMinSize, size);
}

bool parse_max_aspect(std::string_view text, bool* shape, AspectLimit* limit) {
  if (text == "off") {
    *shape = false;
    return true;
  }
  // The ratio is numerator / 10^decimals, with no floating-point rounding: "20.25" becomes 2025
  // with 2 decimals.
  uint64_t numerator = 0;
  int digits = 0;
  int decimals = 0;
  bool point = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    // A second '.' ends up here and is refused as a non-digit. Leading and trailing zeros count as
    // digits too; the bound keeps both `numerator` and `one` within 64 bits.
    if (c < '0' || c > '9' || ++digits > kMaxAspectDigits) return false;
    numerator = numerator * 10 + static_cast<uint64_t>(c - '0');
    if (point) ++decimals;
  }
  if (digits == 0) return false;
  // 1 written with `decimals` decimals.
  uint64_t one = 1;
  for (int k = 0; k < decimals; ++k) one *= 10;
  // Compares the ratio with 1 in integers: "1.000" is 1000 against 1000 and fails, "1.0001" is
  // 10001 against 10000 and passes.
  if (numerator <= one) return false;
  *shape = true;
  *limit = {numerator, decimals};
  return true;
}

bool parse_iou(std::string_view text, OverlapLimit* iou) {
  const size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view decimals =
      point == std::string_view::npos ? "" : text.substr(point + 1);
  if (whole.empty() && decimals.empty()) return false;
  // `text` was split at its first '.', so a second one is still in `decimals` and fails as a
  // non-digit.
  for (const std::string_view part : {whole, decimals}) {
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
    }
  }
  while (whole.starts_with('0')) whole.remove_prefix(1);
  while (decimals.ends_with('0')) decimals.remove_suffix(1);
  // Counted after the trailing zeros are gone, so padding costs nothing; 18 digits fit in 64 bits.
  if (decimals.size() > 18) return false;
  uint64_t numerator = 0;
  for (const char c : decimals) numerator = numerator * 10 + (c - '0');
  if (whole == "1") {
    if (!decimals.empty()) return false;
    *iou = {1, 0};
    return true;
  }
  // A `whole` that is still not empty means 2 or more, and a zero numerator means 0. The trimming
  // gives equal numbers one form: "0.5" and "0.50" are both {5, 1}.
  if (!whole.empty() || numerator == 0) return false;
  *iou = {numerator, static_cast<int>(decimals.size())};
  return true;
}

bool parse_progress(std::string_view text, CommandLine::Progress* progress) {
  using Progress = CommandLine::Progress;
  if (text == "auto") {
    *progress = Progress::kAuto;
  } else if (text == "always") {
    *progress = Progress::kAlways;
  } else if (text == "never") {
    *progress = Progress::kNever;
  } else {
    return false;
  }
  return true;
}

bool parse_check_level(std::string_view text, ImageCheck* level) {
  if (text == "header") {
    *level = ImageCheck::kHeader;
  } else if (text == "decode") {
    *level = ImageCheck::kDecode;
  } else {
    return false;
  }
  return true;
}

bool parse_duplicate_search(std::string_view text, DuplicateSearch* search) {
  // Filled in apart from `*search`, which stays untouched when the text is refused. "exact" and a
  // bare "near" keep the distance a new DuplicateSearch starts with.
  DuplicateSearch parsed;
  if (text == "exact") {
    *search = parsed;
    return true;
  }
  if (!text.starts_with("near")) return false;
  parsed.kind = DuplicateSearch::Kind::kNear;
  text.remove_prefix(4);
  if (!text.empty()) {
    // The size limits leave one or two digits after the ':', so `distance` cannot pass 99 before
    // its own bound is tested.
    if (!text.starts_with(':') || text.size() < 2 || text.size() > 3)
      return false;
    int distance = 0;
    for (char c : text.substr(1)) {
      if (c < '0' || c > '9') return false;
      distance = distance * 10 + (c - '0');
    }
    if (distance > 32) return false;
    parsed.distance = distance;
  }
  *search = parsed;
  return true;
}

bool parse_format(std::string_view text, DatasetFormat* format) {
  if (text == "voc") {
    *format = DatasetFormat::voc;
  } else if (text == "yolo") {
    *format = DatasetFormat::yolo;
  } else if (text == "coco") {
    *format = DatasetFormat::coco;
  } else {
    return false;
  }
  return true;
}

bool parse_exports(std::string_view text, ExportFormats* formats) {
  return exports_from_items(split_commas(text), formats);
}

bool exports_from_items(const std::vector<std::string>& items,
                        ExportFormats* formats) {
  *formats = ExportFormats();
  for (const std::string& name : items) {
    bool* chosen = name == "coco"   ? &formats->coco
                   : name == "yolo" ? &formats->yolo
                   : name == "voc"  ? &formats->voc
                                    : nullptr;
    // A flag that is already set means the name came twice; the reset above limits that to this
    // one list.
    if (chosen == nullptr || *chosen) return false;
    *chosen = true;
  }
  return !items.empty();
}

}  // namespace annosift
