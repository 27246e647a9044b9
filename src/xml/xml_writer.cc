#include "xml/xml_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace annosift {
namespace {

using Id = Document::Id;

// How a byte is written in one context: as itself, as a fixed replacement,
// or (any byte outside US-ASCII) as part of a UTF-8 sequence that becomes
// one character reference.
enum class ByteClass : uint8_t { kPlain, kReplaced, kNonAscii };
using ByteTable = std::array<ByteClass, 256>;

constexpr ByteTable make_table(std::string_view replaced) {
  ByteTable t{};
  for (int b = 0x80; b < 0x100; ++b) t[b] = ByteClass::kNonAscii;
  for (char c : replaced)
    t[static_cast<unsigned char>(c)] = ByteClass::kReplaced;
  return t;
}

constexpr ByteTable kTextBytes = make_table("&<>\r");
constexpr ByteTable kAttributeBytes = make_table("&<>\"\n\r\t");

std::string_view replacement(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\n':
      return "&#10;";
    case '\r':
      return "&#13;";
    case '\t':
      return "&#9;";
  }
  return {};
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the well-formed UTF-8 sequence at the start of `s` (whose first
// byte is outside US-ASCII). Returns its length, or 0 when it is malformed:
// a stray or truncated byte, an overlong form, a surrogate or a value beyond
// U+10FFFF.
size_t decode_utf8(std::string_view s, char32_t* code_point) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t cp = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if (!is_continuation(byte(k))) return 0;
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *code_point = cp;
  return length;
}

void append_character_reference(char32_t cp, std::string* out) {
  char digits[16];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(cp))
          .ptr;
  out->append("&#");
  out->append(digits, end);
  out->push_back(';');
}

// Appends `s` escaped by `table`: runs of plain bytes in one piece, every
// other byte or sequence by its replacement. Fails on malformed UTF-8.
bool append_escaped(std::string_view s, const ByteTable& table,
                    std::string* out) {
  size_t run = 0;  // start of the pending run of plain bytes
  size_t k = 0;
  while (k < s.size()) {
    const ByteClass cls = table[static_cast<unsigned char>(s[k])];
    if (cls == ByteClass::kPlain) {
      ++k;
      continue;
    }
    out->append(s.data() + run, k - run);
    if (cls == ByteClass::kReplaced) {
      out->append(replacement(s[k]));
      ++k;
    } else {
      char32_t cp = 0;
      const size_t length = decode_utf8(s.substr(k), &cp);
      if (length == 0) return false;
      append_character_reference(cp, out);
      k += length;
    }
    run = k;
  }
  out->append(s.data() + run, s.size() - run);
  return true;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Writes one document, remembering the first failure.
class Writer {
 public:
  Writer(const Document& doc, const std::string& path, std::string* out)
      : doc_(doc), path_(path), out_(*out) {}

  Status write_from_root() {
    const Id root = doc_.root();
    if (root == Document::kNone) return Status();
    Id id = root;
    for (;;) {
      if (!write_start(id)) return failure_;
      if (doc_.element(id).first_child != Document::kNone) {
        id = doc_.element(id).first_child;
        continue;
      }
      if (!is_empty(id)) write_end_tag(id);
      // Climb until an element with a following sibling, closing each
      // parent on the way; the root's tail is never written.
      while (id != root && doc_.element(id).next_sibling == Document::kNone) {
        if (!write_tail(id)) return failure_;
        id = doc_.element(id).parent;
        write_end_tag(id);
      }
      if (id == root) return Status();
      if (!write_tail(id)) return failure_;
      id = doc_.element(id).next_sibling;
    }
  }

 private:
  bool is_empty(Id id) const {
    const Document::Element& e = doc_.element(id);
    return e.text.size == 0 && e.first_child == Document::kNone;
  }

  // "<tag attributes>text", or "<tag attributes />" for an empty element.
  bool write_start(Id id) {
    const Document::Element& e = doc_.element(id);
    if (!check_name(doc_.tag(id))) return false;
    out_.push_back('<');
    out_.append(doc_.tag(id));
    for (uint32_t k = 0; k < e.attribute_count; ++k) {
      if (!write_attribute(doc_.attribute(id, k))) return false;
    }
    if (is_empty(id)) {
      out_.append(" />");
      return true;
    }
    out_.push_back('>');
    return write_escaped(doc_.text(id), kTextBytes, "text");
  }

  bool write_attribute(const Document::Attribute& a) {
    const std::string_view name = doc_.str(a.name);
    if (!check_name(name)) return false;
    out_.push_back(' ');
    out_.append(name);
    out_.append("=\"");
    if (!write_escaped(doc_.str(a.value), kAttributeBytes, "attribute value")) {
      return false;
    }
    out_.push_back('"');
    return true;
  }

  void write_end_tag(Id id) {
    out_.append("</");
    out_.append(doc_.tag(id));
    out_.push_back('>');
  }

  bool write_tail(Id id) {
    return write_escaped(doc_.tail(id), kTextBytes, "text");
  }

  bool write_escaped(std::string_view s, const ByteTable& table,
                     const char* what) {
    if (append_escaped(s, table, &out_)) return true;
    failure_ = Status::BadContent(
        path_, std::string("cannot write ") + what + ": invalid UTF-8");
    return false;
  }

  // Names admit no character references, so they must be US-ASCII.
  bool check_name(std::string_view name) {
    if (is_ascii(name)) return true;
    failure_ = Status::BadContent(
        path_, "cannot write name '" + std::string(name) + "' in US-ASCII");
    return false;
  }

  const Document& doc_;
  const std::string& path_;
  std::string& out_;
  Status failure_;
};

}  // namespace

Status write_xml(const Document& doc, const std::string& path,
                 std::string* out) {
  const size_t start = out->size();
  Status status = Writer(doc, path, out).write_from_root();
  if (!status.ok()) out->resize(start);
  return status;
}

}  // namespace annosift
