/*
 * Reads a restricted form of YAML line by line and can write the same text back with only some
 * values replaced. read_data_yaml groups each top-level key with the lines that continue it, lets
 * LineReader parse what follows the colon or read_block the lines below, and hands the resulting
 * Value to a take_ function that checks its meaning. Each scalar parsed carries its byte range in
 * the file, so moved_data_yaml must be given the very text that was read. Plain class lists, one
 * name a line, share only the line splitting and the error form.
 */
#include "yolo/data_yaml.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "json/json_writer.h"

namespace annosift {
namespace {

// The text is a view into the caller's buffer, so a Line must not outlive it.
struct Line {
  size_t offset = 0;      // of its first byte in the file
  std::string_view text;  // without its line feed or carriage return
  size_t indent = 0;      // leading spaces
  uint64_t number = 0;    // from 1
};

// Offsets count the stripped carriage returns: "a\r\nb" gives "a" at 0 and "b" at 3. A final line
// feed adds no empty line, and empty input gives no lines.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  for (size_t at = 0; at < text.size();) {
    size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos) feed = text.size();
    Line& line = lines.emplace_back();
    line.offset = at;
    line.text = text.substr(at, feed - at);
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.remove_suffix(1);
    }
    // For a line with nothing but spaces the search returns npos; min turns that into the line's
    // length, so substr(indent) stays in range.
    line.indent = std::min(line.text.find_first_not_of(' '), line.text.size());
    line.number = lines.size();
    at = feed + 1;
  }
  return lines;
}

bool is_blank(const Line& line) {
  const size_t at = line.text.find_first_not_of(" \t");
  return at == std::string_view::npos || line.text[at] == '#';
}

// A block list item at the key's own indentation belongs to the key.
bool continues_block(const Line& line) {
  // Blank and comment lines go with the key above them, so they cannot cut a block in two.
  if (is_blank(line) || line.indent > 0) return true;
  return line.text.starts_with("- ") || line.text == "-";
}

// What one value of the subset holds: a scalar, a list of scalars, or a
// map of scalars to scalars.
struct Value {
  // The kind stays none when nothing follows the colon, which tells read_data_yaml to look for a
  // block below.
  enum class Kind { none, scalar, list, map } kind = Kind::none;
  // In a map, items[k] is the value of keys[k]; both vectors have to grow together.
  std::vector<YamlPlace> items;   // the scalar, the list's items, the values
  std::vector<std::string> keys;  // a map's keys
};

// Reads the values of one line from `at` on.
class LineReader {
 public:
  // Keeps references to the line and the file name, so both must outlive the reader. Every read
  // starts at at_ and moves it past what was consumed.
  LineReader(const Line& line, size_t at, const std::string& file)
      : line_(line), at_(at), file_(file) {}

  // Leaves the value untouched when only spaces or a comment remain. After a value nothing but
  // these may follow: "[a, b] # x" is read, "[a] b" is refused.
  Status read(Value* value) {
    skip_spaces();
    if (done()) return Status();
    const char c = line_.text[at_];
    Status s;
    if (c == '[') {
      value->kind = Value::Kind::list;
      s = read_flow(value, ']');
    } else if (c == '{') {
      value->kind = Value::Kind::map;
      s = read_flow(value, '}');
    } else {
      value->kind = Value::Kind::scalar;
      s = read_scalar(&value->items.emplace_back(), false);
    }
    if (!s.ok()) return s;
    skip_spaces();
    if (!done()) return beyond("text after the value");
    return Status();
  }

  // Reads "key: value" of a block map's line; the key is a plain scalar.
  Status read_pair(std::string* key, YamlPlace* value) {
    // The first colon ends the key, so later ones stay in the value: "0: a:b" gives key "0" and
    // value "a:b".
    const size_t colon = line_.text.find(':', at_);
    if (colon == std::string_view::npos) return beyond("no 'key: value'");
    std::string_view name = line_.text.substr(at_, colon - at_);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    *key = name;
    at_ = colon + 1;
    skip_spaces();
    if (Status s = read_scalar(value, false); !s.ok()) return s;
    skip_spaces();
    return done() ? Status() : beyond("text after the value");
  }

  // Reports syntax outside the supported subset; a value that parses but makes no sense goes
  // through fail() instead.
  Status beyond(std::string_view what) const {
    return Status::BadContent(
        file_,
        "line " + std::to_string(line_.number) + ": " + std::string(what) +
            ": beyond the YAML annosift reads (see docs/formats.md)",
        static_cast<int>(line_.number));
  }

 private:
  bool done() const {
    return at_ >= line_.text.size() || line_.text[at_] == '#';
  }

  void skip_spaces() {
    while (at_ < line_.text.size() &&
           (line_.text[at_] == ' ' || line_.text[at_] == '\t')) {
      ++at_;
    }
  }

  // Expects at_ on the opening bracket and leaves it just after the closing one. The reader sees a
  // single line, so a list or map that is not closed on it is an error.
  Status read_flow(Value* value, char close) {
    ++at_;
    for (;;) {
      skip_spaces();
      if (at_ >= line_.text.size()) return beyond("a list over several lines");
      if (line_.text[at_] == close) {
        ++at_;
        return Status();
      }
      if (close == '}') {
        if (Status s = read_scalar(&pending_key_, true); !s.ok()) return s;
        skip_spaces();
        if (at_ >= line_.text.size() || line_.text[at_] != ':') {
          return beyond("a map entry without ':'");
        }
        ++at_;
        skip_spaces();
        value->keys.push_back(pending_key_.value);
      }
      if (Status s = read_scalar(&value->items.emplace_back(), true); !s.ok()) {
        return s;
      }
      skip_spaces();
      // The closing bracket is looked for again after a comma, so "[a, b,]" holds two items, not
      // three.
      if (at_ < line_.text.size() && line_.text[at_] == ',') ++at_;
    }
  }

  // Records the half-open range [begin, end) in file offsets, quotes included. With `path: "a"` on
  // a line at offset 10, the value is a, begin is 16 and end is 19. At the end of the line the
  // value is empty and begin equals end.
  Status read_scalar(YamlPlace* place, bool in_flow) {
    place->begin = line_.offset + at_;
    if (at_ >= line_.text.size()) {
      place->end = place->begin;
      return Status();
    }
    const char c = line_.text[at_];
    Status s;
    if (c == '"') {
      s = read_double_quoted(&place->value);
    } else if (c == '\'') {
      // These characters open YAML features such as anchors, aliases, tags and block scalars,
      // which would otherwise be taken for plain text. The brackets are among them, so a list
      // inside a list is refused too.
      s = read_single_quoted(&place->value);
    } else if (std::string_view("&*!|>%@`[]{}").find(c) !=
               std::string_view::npos) {
      return beyond(std::string("a value starting with '") + c + "'");
    } else {
      read_plain(&place->value, in_flow);
    }
    place->end = line_.offset + at_;
    return s;
  }

  // A '#' starts a comment only after a space: "a#b" is kept whole, "a #b" gives "a". Commas,
  // colons and closing brackets end the value only inside a flow list or map, so "C:/data" is one
  // value elsewhere.
  void read_plain(std::string* out, bool in_flow) {
    const size_t start = at_;
    while (at_ < line_.text.size()) {
      const char c = line_.text[at_];
      if (c == '#' && at_ > start && line_.text[at_ - 1] == ' ') break;
      if (in_flow && (c == ',' || c == ']' || c == '}' || c == ':')) break;
      ++at_;
    }
    // Stepping back over trailing blanks also moves at_, so the recorded range leaves out the
    // space before a comment and an edit preserves it.
    size_t end = at_;
    while (end > start &&
           (line_.text[end - 1] == ' ' || line_.text[end - 1] == '\t')) {
      --end;
    }
    *out = line_.text.substr(start, end - start);
    at_ = end;
  }

  // A doubled quote stands for one: 'it''s' gives it's. Only a quote not followed by another ends
  // the value.
  Status read_single_quoted(std::string* out) {
    for (++at_; at_ < line_.text.size(); ++at_) {
      const char c = line_.text[at_];
      if (c != '\'') {
        out->push_back(c);
      } else if (at_ + 1 < line_.text.size() && line_.text[at_ + 1] == '\'') {
        out->push_back('\'');
        ++at_;
      } else {
        ++at_;
        return Status();
      }
    }
    return beyond("a quoted value over several lines");
  }

  Status read_double_quoted(std::string* out) {
    for (++at_; at_ < line_.text.size(); ++at_) {
      const char c = line_.text[at_];
      if (c == '"') {
        ++at_;
        return Status();
      }
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      // A backslash as the last character has nothing to escape and ends in the error below.
      if (++at_ >= line_.text.size()) break;
      if (Status s = read_escape(out); !s.ok()) return s;
    }
    return beyond("a quoted value over several lines");
  }

  // Starts on the character after the backslash and must leave at_ on the last character of the
  // escape, because the caller's loop then steps over it.
  Status read_escape(std::string* out) {
    const char c = line_.text[at_];
    const std::string_view simple = "\"\\/tnr";
    const std::string_view meant = "\"\\/\t\n\r";
    // The two strings run in parallel: the character at position k of `simple` stands for the one
    // at position k of `meant`.
    if (const size_t k = simple.find(c); k != std::string_view::npos) {
      out->push_back(meant[k]);
      return Status();
    }
    unsigned code = 0;
    const std::string_view hex = line_.text.substr(at_ + 1, 4);
    if (c != 'u' || hex.size() != 4 ||
        std::from_chars(hex.data(), hex.data() + 4, code, 16).ptr !=
            hex.data() + 4 ||
        (code >= 0xd800 && code < 0xe000)) {
      return beyond(std::string("the escape '\\") + c + "'");
    }
    at_ += 4;
    append_utf8(code, out);
    return Status();
  }

  // Three bytes are enough, as four hex digits reach at most 0xffff. For example, 0x20ac becomes
  // e2 82 ac.
  static void append_utf8(unsigned code, std::string* out) {
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xc0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
      out->push_back(static_cast<char>(0xe0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
  }

  const Line& line_;
  size_t at_;
  const std::string& file_;
  YamlPlace pending_key_;
};

// Reads the block under a key (lines [first, last)): a list of "- value"
// or a map of "key: value", one a line.
Status read_block(const std::vector<Line>& lines, size_t first, size_t last,
                  const std::string& file, Value* value) {
  for (size_t k = first; k < last; ++k) {
    const Line& line = lines[k];
    if (is_blank(line)) continue;
    LineReader reader(line, line.indent, file);
    const bool item = line.text.substr(line.indent).starts_with("- ") ||
                      line.text.substr(line.indent) == "-";
    const Value::Kind kind = item ? Value::Kind::list : Value::Kind::map;
    // The first entry fixes the kind of the block and later ones must agree. If every line is
    // blank the kind stays none.
    if (value->kind != Value::Kind::none && value->kind != kind) {
      return reader.beyond("a block that mixes list items and map entries");
    }
    value->kind = kind;
    if (item) {
      Value one;
      LineReader rest(line, line.indent + 1, file);
      if (Status s = rest.read(&one); !s.ok()) return s;
      if (one.kind == Value::Kind::list || one.kind == Value::Kind::map) {
        return reader.beyond("a nested list or map");
      }
      // A bare "-" still adds an empty item, which keeps the positions of later items, and with
      // them the class indexes, right.
      value->items.push_back(one.items.empty() ? YamlPlace() : one.items[0]);
    } else {
      if (Status s = reader.read_pair(&value->keys.emplace_back(),
                                      &value->items.emplace_back());
          !s.ok()) {
        return s;
      }
    }
  }
  return Status();
}

Status fail(const std::string& file, const Line& line, std::string cause) {
  return Status::BadContent(
      file, "line " + std::to_string(line.number) + ": " + std::move(cause),
      static_cast<int>(line.number));
}

// A scalar becomes a list of one, and a key without a value gives an empty list.
Status take_places(const Value& value, const std::string& file,
                   const Line& line, std::vector<YamlPlace>* places) {
  if (value.kind == Value::Kind::map) {
    return fail(file, line, "a split is a map, not a place or a list");
  }
  *places = value.items;
  return Status();
}

// A list numbers its names by position, a map by its keys, which may come in any order: {1: b, 0:
// a} gives a, b. On failure `names` may be partly filled.
Status take_names(const Value& value, const std::string& file, const Line& line,
                  std::vector<std::string>* names) {
  names->clear();
  if (value.kind == Value::Kind::list) {
    for (const YamlPlace& item : value.items) names->push_back(item.value);
  } else if (value.kind == Value::Kind::map) {
    std::map<uint64_t, std::string> by_index;
    for (size_t k = 0; k < value.keys.size(); ++k) {
      const std::string& key = value.keys[k];
      uint64_t index = 0;
      const auto [end, ec] =
          std::from_chars(key.data(), key.data() + key.size(), index);
      // The whole key must be digits that fit 64 bits. Keys are compared as numbers, so "0" and
      // "00" count as the same class.
      if (ec != std::errc() || end != key.data() + key.size() ||
          !by_index.emplace(index, value.items[k].value).second) {
        return fail(
            file, line,
            "names: '" + key + "' is not a class index or stands twice");
      }
    }
    // The map iterates in index order, so each index must equal the number of names so far. With
    // keys 0 and 2, the second finds one name and reports class 1 as absent.
    for (const auto& [index, name] : by_index) {
      if (index != names->size()) {
        return fail(file, line,
                    "names: no class " + std::to_string(names->size()));
      }
      names->push_back(name);
    }
  } else {
    return fail(file, line, "names is not a list or a map");
  }
  // Lines are split at line feeds, but an escape such as "\n" in double quotes can still put one
  // into a name.
  for (const std::string& name : *names) {
    if (name.find_first_of("\n\r") != std::string::npos) {
      return fail(file, line, "names: a name holds a line feed");
    }
  }
  return Status();
}

Status take_count(const Value& value, const std::string& file, const Line& line,
                  uint64_t* nc) {
  // The conditional yields a temporary string, which this reference keeps alive to the end of the
  // function. A list, a map or no value gives an empty text, refused below.
  const std::string& text =
      value.kind == Value::Kind::scalar ? value.items[0].value : "";
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), *nc);
  // Parsing must reach the end of the text, so "80.0" fails at the dot.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return fail(file, line, "nc is not a whole number: '" + text + "'");
  }
  return Status();
}

}  // namespace

// Clears `yaml` first; after an error it may hold the keys read so far.
Status read_data_yaml(std::string_view text, const std::string& file,
                      DataYaml* yaml) {
  *yaml = DataYaml();
  const std::vector<Line> lines = split_lines(text);
  const std::string_view keys[] = {"path", "train", "val",
                                   "test", "names", "nc"};
  std::vector<bool> seen(std::size(keys));
  const Line* names_line = nullptr;
  bool names_given = false;
  size_t k = 0;
  while (k < lines.size() && is_blank(lines[k])) ++k;
  // A document start marker is passed over once, after any leading blanks and comments.
  if (k < lines.size() && lines[k].text.starts_with("---")) ++k;
  while (k < lines.size()) {
    const Line& line = lines[k];
    size_t end = k + 1;
    while (end < lines.size() && continues_block(lines[end])) ++end;
    // Blank lines after a key are already part of its group, so this happens only right after the
    // start marker.
    if (is_blank(line)) {
      k = end;
      continue;
    }
    const size_t colon = line.text.find(':');
    const std::string_view key =
        colon == std::string_view::npos ? "" : line.text.substr(0, colon);
    const auto known = std::find(std::begin(keys), std::end(keys), key);
    // Unknown keys are skipped with their whole block and never parsed, so YAML beyond the subset
    // does no harm there. A line without a colon has an empty key and is skipped likewise.
    if (known == std::end(keys)) {
      k = end;
      continue;
    }
    const size_t which = known - std::begin(keys);
    if (seen[which]) {
      return fail(file, line, "'" + std::string(key) + "' stands twice");
    }
    seen[which] = true;
    Value value;
    LineReader reader(line, colon + 1, file);
    if (Status s = reader.read(&value); !s.ok()) return s;
    if (value.kind == Value::Kind::none) {
      if (Status s = read_block(lines, k + 1, end, file, &value); !s.ok()) {
        return s;
      }
    }
    Status s;
    if (key == "path") {
      if (value.kind == Value::Kind::scalar) yaml->path = value.items[0];
    } else if (key == "train") {
      s = take_places(value, file, line, &yaml->train);
    } else if (key == "val") {
      s = take_places(value, file, line, &yaml->val);
    } else if (key == "test") {
      s = take_places(value, file, line, &yaml->test);
    } else if (key == "names") {
      // Points into `lines`, which is not changed after splitting, so it stays valid for the check
      // after the loop.
      names_line = &line;
      names_given = true;
      s = take_names(value, file, line, &yaml->names);
    } else {
      uint64_t nc = 0;
      s = take_count(value, file, line, &nc);
      yaml->nc = nc;
    }
    if (!s.ok()) return s;
    k = end;
  }
  if (!names_given) {
    return Status::BadContent(file, "no 'names': the classes are not named");
  }
  // Compared only now because nc and names may stand in either order. Without nc the check is
  // skipped; names_line is set, since a file without names has already failed.
  if (yaml->nc && *yaml->nc != yaml->names.size()) {
    return fail(file, *names_line,
                "nc is " + std::to_string(*yaml->nc) + " but names has " +
                    std::to_string(yaml->names.size()));
  }
  return Status();
}

// Replaces the path value, if there is one, with out_root whatever it was, and split places only
// when they lie under in_root. All other bytes, comments included, are copied as they are.
std::string moved_data_yaml(std::string_view text, const DataYaml& yaml,
                            std::string_view in_root,
                            std::string_view out_root) {
  struct Edit {
    const YamlPlace* place;
    std::string to;
  };
  std::vector<Edit> edits;
  if (yaml.path) edits.push_back({&*yaml.path, std::string(out_root)});
  for (const auto* split : {&yaml.train, &yaml.val, &yaml.test}) {
    for (const YamlPlace& place : *split) {
      const std::string_view value = place.value;
      // The next character must be '/' so that only whole directory names match: with in_root
      // "/a", "/a/img" is moved and "/ab/img" is not. The size test comes first to keep the index
      // in range. An in_root should therefore not end in '/'.
      if (value.starts_with(in_root) &&
          (value.size() == in_root.size() || value[in_root.size()] == '/')) {
        edits.push_back(
            {&place, std::string(out_root) +
                         std::string(value.substr(in_root.size()))});
      }
    }
  }
  // The splits may stand in any order in the file, while the copy below only goes forward; an
  // earlier place coming later would make the unsigned length wrap around.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    return a.place->begin < b.place->begin;
  });
  std::string out;
  size_t at = 0;
  for (const Edit& edit : edits) {
    out.append(text.substr(at, edit.place->begin - at));
    append_json_string(edit.to, &out);
    // Continuing from the end of the old value drops its original quotes along with it.
    at = edit.place->end;
  }
  out.append(text.substr(at));
  return out;
}

// A name's index is its position in the file, counted from 0. Blank lines at the end are dropped
// first and do not count as classes.
Status read_class_names(std::string_view text, const std::string& file,
                        std::vector<std::string>* names) {
  names->clear();
  const std::vector<Line> lines = split_lines(text);
  size_t count = lines.size();
  while (count > 0 && lines[count - 1].text.find_first_not_of(" \t") ==
                          std::string_view::npos) {
    --count;
  }
  for (size_t k = 0; k < count; ++k) {
    const Line& line = lines[k];
    // Skipping an empty line between names would shift the index of every later class, so it is an
    // error.
    if (line.text.empty()) return fail(file, line, "no class name");
    for (const char c : line.text) {
      // Without the cast, bytes of UTF-8 sequences would be negative where char is signed and be
      // taken for control bytes. Tabs are allowed.
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
        return fail(file, line, "a class name holds a control byte");
      }
    }
    names->emplace_back(line.text);
  }
  return Status();
}

}  // namespace annosift
