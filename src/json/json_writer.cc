/*
 * Appends JSON text to a string the caller owns. Strings are copied in runs, broken where a byte
 * needs an escape, and numbers go through std::to_chars, which does not depend on the locale. Each
 * JsonWriter method that starts a value or key first calls before_value(), which decides on the
 * comma from a stack with one flag per open container and from whether a key was just written.
 * Nesting is not checked, so begin and end calls must pair up.
 */
#include "json/json_writer.h"

#include <charconv>

namespace annosift {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The length of the well-formed UTF-8 sequence that starts `s`, or 0.
size_t utf8_sequence_length(std::string_view s) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const auto in = [&](size_t k, unsigned lo, unsigned hi) {
    return k < s.size() && byte(k) >= lo && byte(k) <= hi;
  };
  // Reads the first byte unchecked, so `s` must not be empty. Later bytes go through in(), which
  // also fails past the end, so a sequence cut short gives 0.
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F would
    // encode a surrogate.
    const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = lead == 0xED ? 0x9F : 0xBF;
    return in(1, lo, hi) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would exceed
    // U+10FFFF.
    const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
    return in(1, lo, hi) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

void append_unicode_escape(unsigned code, std::string* out) {
  const char escape[6] = {'\\',
                          'u',
                          kHex[(code >> 12) & 0xF],
                          kHex[(code >> 8) & 0xF],
                          kHex[(code >> 4) & 0xF],
                          kHex[code & 0xF]};
  out->append(escape, sizeof escape);
}

// Appends the escape of ASCII character `c`, or returns false when it is
// written as it is.
bool append_ascii_escape(char c, std::string* out) {
  switch (c) {
    case '"':
      out->append("\\\"");
      return true;
    case '\\':
      out->append("\\\\");
      return true;
    case '\n':
      out->append("\\n");
      return true;
    case '\r':
      out->append("\\r");
      return true;
    case '\t':
      out->append("\\t");
      return true;
    case '\b':
      out->append("\\b");
      return true;
    case '\f':
      out->append("\\f");
      return true;
  }
  if (static_cast<unsigned char>(c) >= 0x20) return false;
  append_unicode_escape(static_cast<unsigned char>(c), out);
  return true;
}

}  // namespace

void append_json_string(std::string_view bytes, std::string* out) {
  out->push_back('"');
  // Bytes from `plain` up to `k` are accepted but not yet copied. Each escape first flushes them
  // and then restarts the run after the escaped byte; the append after the loop copies the rest.
  size_t plain = 0;  // start of the run written as it is
  size_t k = 0;
  while (k < bytes.size()) {
    const char c = bytes[k];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) {
        ++k;
        continue;
      }
      out->append(bytes.substr(plain, k - plain));
      append_ascii_escape(c, out);
      plain = ++k;
      continue;
    }
    const size_t length = utf8_sequence_length(bytes.substr(k));
    if (length > 0) {
      k += length;
      continue;
    }
    out->append(bytes.substr(plain, k - plain));
    append_unicode_escape(0xDC00 + static_cast<unsigned char>(c), out);
    plain = ++k;
  }
  out->append(bytes.substr(plain));
  out->push_back('"');
}

void append_json_whole_number(double whole, std::string* out) {
  // The largest double has 309 digits; with precision 0 the fixed form is
  // exact, as printf's "%.0f" is.
  char digits[320];
  const auto result = std::to_chars(digits, digits + sizeof digits, whole,
                                    std::chars_format::fixed, 0);
  out->append(digits, result.ptr);
}

// A value right after its key takes no comma and clears the flag. At the top level nothing is
// written between values.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_->append(", ");
  first_.back() = false;
}

void JsonWriter::begin_object() {
  before_value();
  out_->push_back('{');
  first_.push_back(true);
}

void JsonWriter::end_object() {
  // Needs an open object: pop_back() on an empty stack is undefined.
  out_->push_back('}');
  first_.pop_back();
}

void JsonWriter::begin_array() {
  before_value();
  out_->push_back('[');
  first_.push_back(true);
}

void JsonWriter::end_array() {
  out_->push_back(']');
  first_.pop_back();
}

void JsonWriter::key(std::string_view name) {
  // The comma between members is written here, before the key; after_key_ then keeps the value
  // from adding a second one.
  before_value();
  append_json_string(name, out_);
  out_->append(": ");
  after_key_ = true;
}

void JsonWriter::text(std::string_view bytes) {
  before_value();
  append_json_string(bytes, out_);
}

void JsonWriter::number(uint64_t n) {
  before_value();
  // The largest uint64_t has 20 digits, so the conversion always fits.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out_->append(digits, result.ptr);
}

void JsonWriter::fixed(double value, int places) {
  before_value();
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, value,
                                    std::chars_format::fixed, places);
  out_->append(digits, result.ptr);
}

void JsonWriter::whole_number(double whole) {
  before_value();
  append_json_whole_number(whole, out_);
}

void JsonWriter::null() {
  before_value();
  out_->append("null");
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_->append(value ? "true" : "false");
}

}  // namespace annosift
