/*
 * Numbers class labels for the exports and writes their names quoted. number() hands out
 * provisional numbers in the order labels first appear, and final_positions() turns them into
 * places in names(): unchanged for a given list, by byte order otherwise. Those places hold only
 * once the last label is in, since a new one can shift others. by_number_ and numbers_ are the two
 * directions of one mapping and grow together in add().
 */
#include "export/export_classes.h"

#include <algorithm>
#include <numeric>

#include "json/json_writer.h"

namespace annosift {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Whether code point `code` is written escaped: YAML takes
// U+007F-U+009F (but U+0085), U+FFFE and U+FFFF for unprintable, and
// U+0085, U+2028 and U+2029 for line breaks, which a quoted scalar folds.
bool yaml_escapes(uint32_t code) {
  return (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
         code == 0xFFFE || code == 0xFFFF;
}

// The code point of the well-formed two- or three-byte UTF-8 sequence at
// `s`, or 0 when it is none.
uint32_t two_or_three_byte_code(std::string_view s) {
  // Unsigned, because a plain char may be negative and would fail the comparisons with 0xC2 and
  // the like.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const auto follows = [&](size_t k) {
    return k < s.size() && (byte(k) & 0xC0) == 0x80;
  };
  if (byte(0) >= 0xC2 && byte(0) <= 0xDF && follows(1)) {
    return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
  }
  if ((byte(0) & 0xF0) == 0xE0 && follows(1) && follows(2)) {
    const uint32_t code =
        (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    // Smaller values are overlong forms. The 0 returned for them, as for four-byte and malformed
    // sequences, is not escaped by yaml_escapes(), so those bytes stay in the run given to JSON's
    // escapes.
    return code >= 0x800 ? code : 0;
  }
  return 0;
}

}  // namespace

void append_quoted_name(std::string_view bytes, std::string* out) {
  std::string run;  // the escapes of JSON, quotes dropped
  out->push_back('"');
  size_t plain = 0;  // start of the run given to JSON's escapes
  const auto flush = [&](size_t end) {
    run.clear();
    append_json_string(bytes.substr(plain, end - plain), &run);
    out->append(run, 1, run.size() - 2);
  };
  for (size_t k = 0; k < bytes.size(); ++k) {
    if (static_cast<unsigned char>(bytes[k]) < 0x7F) continue;
    uint32_t code = static_cast<unsigned char>(bytes[k]);
    size_t length = 1;
    if (code >= 0x80) {
      code = two_or_three_byte_code(bytes.substr(k));
      // A code of 0 gets length 2 here, but the next test skips it before the length is used.
      length = code >= 0x800 ? 3 : 2;
    }
    if (!yaml_escapes(code)) continue;
    flush(k);
    out->append("\\u");
    for (const int shift : {12, 8, 4, 0}) {
      out->push_back(kHex[(code >> shift) & 0xF]);
    }
    // The loop's own ++k takes the last step: a three-byte character at 4 sets k to 6 and the next
    // run starts at 7.
    k += length - 1;
    plain = k + 1;
  }
  flush(bytes.size());
  out->push_back('"');
}

const char* unlisted_why(std::string_view label) {
  if (label.empty()) return "is empty";
  // The last three are the UTF-8 forms of U+0085, U+2028 and U+2029.
  static constexpr std::string_view kBreaks[] = {
      "\n",   "\r",   "\v",       "\f",           "\x1c",
      "\x1d", "\x1e", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"};
  for (const std::string_view line_break : kBreaks) {
    if (label.find(line_break) != label.npos) return "holds a line break";
  }
  return nullptr;
}

std::string quoted_label(std::string_view label) {
  std::string quoted;
  append_quoted_name(label, &quoted);
  return quoted;
}

Status ExportClasses::FromList(const std::vector<std::string>& names,
                               ExportClasses* classes) {
  // Filled apart and moved out at the end, so a refused list leaves *classes untouched.
  ExportClasses list;
  list.given_ = true;
  for (const std::string& name : names) {
    if (name.empty()) return Status::BadContent("--classes", "an empty name");
    if (const char* why = unlisted_why(name)) {
      return Status::BadContent("--classes", quoted_label(name) + " " + why);
    }
    // A repeated name would lengthen by_number_ but not numbers_, and the two would no longer
    // agree.
    if (list.numbers_.count(name) > 0) {
      return Status::BadContent("--classes", "'" + name + "' is given twice");
    }
    list.add(name);
  }
  *classes = std::move(list);
  return Status();
}

bool ExportClasses::number(std::string_view label, uint32_t* provisional) {
  const auto found = numbers_.find(label);
  if (found != numbers_.end()) {
    *provisional = found->second;
    return true;
  }
  // A given list is closed: an unknown label gets false and *provisional is not set.
  if (given_) return false;
  *provisional = add(label);
  return true;
}

uint32_t ExportClasses::add(std::string_view name) {
  const uint32_t number = static_cast<uint32_t>(by_number_.size());
  by_number_.emplace_back(name);
  numbers_.emplace(by_number_.back(), number);
  return number;
}

std::vector<std::string> ExportClasses::names() const {
  std::vector<std::string> names = by_number_;
  if (!given_) std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint32_t> ExportClasses::final_positions() const {
  std::vector<uint32_t> positions(by_number_.size());
  std::iota(positions.begin(), positions.end(), 0);
  if (given_) return positions;
  // Labels seen as b, c, a sort to by_place {2, 0, 1}; inverting that gives positions {1, 2, 0},
  // so b, number 0, ends at place 1. The comparison must stay the one names() sorts by.
  std::vector<uint32_t> by_place = positions;
  std::sort(by_place.begin(), by_place.end(), [&](uint32_t a, uint32_t b) {
    return by_number_[a] < by_number_[b];
  });
  for (uint32_t place = 0; place < by_place.size(); ++place) {
    positions[by_place[place]] = place;
  }
  return positions;
}

}  // namespace annosift
