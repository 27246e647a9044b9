#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace annosift {

// Appends `bytes` to `*out` as a JSON string (in quotes). The bytes are
// read as UTF-8; each byte that is not part of a well-formed UTF-8 sequence
// (Unicode's table of well-formed sequences: no overlong forms, no
// surrogates, nothing above U+10FFFF) is written as the escape of the lone
// surrogate U+DC00 + byte, "\udc80" to "\udcff", as Python's os.fsdecode
// decodes it, so that os.fsencode gives the bytes back. '"', '\' and the
// control characters below U+0020 are escaped as Python's json module does
// ("\n", "\u0001", ...); everything else is written as it is, in UTF-8.
void append_json_string(std::string_view bytes, std::string* out);

// Appends the whole number `whole` (a finite double, >= 0, with no
// fraction) in decimal digits, exactly, however large: 1e300 is written
// with all 301 digits of the double that holds it.
void append_json_whole_number(double whole, std::string* out);

// Builds JSON text, one value after another, into a string it appends to:
// commas and the ", " and ": " separators (Python's defaults) are its job,
// nesting and the order of calls are the caller's. A value inside an
// object must follow a key().
class JsonWriter {
 public:
  explicit JsonWriter(std::string* out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next value, in an object.
  void key(std::string_view name);

  void text(std::string_view bytes);  // as append_json_string()
  void number(uint64_t n);
  // A finite `value` with `places` digits after the point (0 to 17),
  // rounded to nearest: fixed(0.91234, 3) writes 0.912.
  void fixed(double value, int places);
  void whole_number(double whole);  // as append_json_whole_number()
  void null();
  void boolean(bool value);

 private:
  void before_value();

  std::string* out_;
  std::vector<bool> first_;  // per open object or array: nothing in it yet
  bool after_key_ = false;
};

}  // namespace annosift
