/*
 * Builds YOLO label files in two passes, since a class's final index is known only after the last
 * label. add() checks an entry, gives its labels provisional numbers and writes one record to the
 * spool; finish() reads the records back, replaces each number with its final position and hands
 * out one file at a time. classes_text(), data_yaml() and darknet_data() take their names from the
 * same classes_, so they agree with those indices once every entry is in.
 */
#include "export/yolo_writer.h"

#include <charconv>
#include <optional>

#include "export/export_box.h"

namespace annosift {
namespace {

// Where the spool names itself in messages.
const char kSpoolName[] = "labels (spool)";
constexpr char kHex[] = "0123456789abcdef";

// A spool record is the line "@<stem in hex>" followed by the label file's
// lines, each starting with the provisional number of its class: a stem
// may hold any byte but '/' and NUL, a line feed included.
void append_stem_line(std::string_view stem, std::string* out) {
  out->push_back('@');
  for (const char c : stem) {
    // Two digits a byte, high half first: the stem "a" (0x61) becomes the line "@61". Hex digits
    // can hold neither a line feed nor '@', so the stem cannot break the record's lines.
    out->push_back(kHex[static_cast<unsigned char>(c) >> 4]);
    out->push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
  }
  out->push_back('\n');
}

std::optional<std::string> stem_of_line(std::string_view line) {
  // The '@' and two digits a byte always make an odd length, as "@61" has 3 characters.
  if (line.size() % 2 != 1) return std::nullopt;
  std::string stem;
  for (size_t k = 1; k < line.size(); k += 2) {
    unsigned byte;
    const auto r =
        std::from_chars(line.data() + k, line.data() + k + 2, byte, 16);
    // from_chars also succeeds on a single digit, as in "6g", so the end pointer must show that
    // both characters were read.
    if (r.ec != std::errc() || r.ptr != line.data() + k + 2) {
      return std::nullopt;
    }
    stem.push_back(static_cast<char>(byte));
  }
  return stem;
}

Status label_error(const ExportEntry& entry, size_t k, const char* why) {
  return Status::BadContent(entry.annotation_path,
                            "kept object " + std::to_string(k + 1) +
                                ": label '" + entry.objects[k].label + "' " +
                                why);
}

}  // namespace

// The centre is the box's corner plus half its size, over the image size. For a box at (10, 20) of
// 20 by 5 in an image of 100 by 50 that gives 0.2 0.45 0.2 0.1.
void YoloWriter::append_label_line(const ExportObject& object, uint32_t index,
                                   double width, double height,
                                   std::string* out) {
  const PixelBox box = pixel_box(object);
  const double values[4] = {(box.x + box.width / 2) / width,
                            (box.y + box.height / 2) / height,
                            box.width / width, box.height / height};
  append_yolo_box_line(index, values, out);
  out->push_back('\n');
}

YoloWriter::YoloWriter(ExportSpool& spool, ExportClasses classes)
    : spool_(spool), classes_(std::move(classes)) {}

Status YoloWriter::add(const ExportEntry& entry) {
  // Returns ahead of check_export_entry(), so an entry without objects is accepted whatever its
  // size.
  if (entry.objects.empty()) return Status();
  Status s = check_export_entry(entry);
  if (!s.ok()) return s;
  // Goes through all labels before the first is numbered, so a refused label late in the entry
  // does not leave the earlier ones in the classes.
  for (size_t k = 0; k < entry.objects.size(); ++k) {
    const std::string& label = entry.objects[k].label;
    if (const char* why = unlisted_why(label)) {
      return Status::BadContent(entry.annotation_path,
                                "kept object " + std::to_string(k + 1) +
                                    ": label " + quoted_label(label) + " " +
                                    why + ", which classes.txt cannot hold");
    }
  }
  provisional_.resize(entry.objects.size());
  for (size_t k = 0; k < entry.objects.size(); ++k) {
    if (!classes_.number(entry.objects[k].label, &provisional_[k])) {
      return label_error(entry, k, "is not in the class list");
    }
  }
  // The record is built whole and written in one call after all checks, so a refused entry puts
  // nothing in the spool.
  spool_text_.clear();
  append_stem_line(entry.stem, &spool_text_);
  for (size_t k = 0; k < entry.objects.size(); ++k) {
    append_label_line(entry.objects[k], provisional_[k],
                      static_cast<double>(entry.width),
                      static_cast<double>(entry.height), &spool_text_);
  }
  return spool_.write(spool_text_);
}

Status YoloWriter::finish(const LabelFile& file, uint64_t files) {
  if (files == 0) return Status();
  // Indexed by provisional number, giving the final class index.
  const std::vector<uint32_t> positions = classes_.final_positions();
  std::optional<std::string> stem;  // of the file being read back
  std::string text;
  uint64_t handed = 0;
  bool enough = false;  // the last file asked for is handed out
  const auto malformed = [] {
    return Status::BadContent(kSpoolName, "not a line this export wrote");
  };
  Status s = read_spool_lines(spool_, kSpoolName, [&](std::string_view line) {
    // A stem line also ends the file before it, so that file is handed out here; the first stem
    // line has none to hand out.
    if (!line.empty() && line[0] == '@') {
      if (stem) {
        Status fs = file(*stem, text);
        if (!fs.ok()) return fs;
        // Any status ends the reading; this one is told as none.
        if (++handed == files) {
          enough = true;
          return Status::Cancelled();
        }
      }
      stem = stem_of_line(line);
      text.clear();
      return stem ? Status() : malformed();
    }
    uint32_t provisional;
    const auto r =
        std::from_chars(line.data(), line.data() + line.size(), provisional);
    // The order matters: the end of the line is ruled out before *r.ptr is read, and the number is
    // checked against positions before it is used as an index.
    if (!stem || r.ec != std::errc() || provisional >= positions.size() ||
        r.ptr == line.data() + line.size() || *r.ptr != ' ') {
      return malformed();
    }
    text.append(std::to_string(positions[provisional]));
    // Copies the rest of the line from the space on, so only the number changes: with final
    // position 1 for class 0, "0 0.5 ..." becomes "1 0.5 ...".
    text.append(r.ptr, line.data() + line.size());
    text.push_back('\n');
    return Status();
  });
  // Must come before the test of `s`, which holds the Cancelled status that ended the reading
  // early.
  if (enough) return Status();
  // No stem line follows the last file, so it is handed out below. An empty spool has no stem and
  // ends here with the status of the reading.
  if (!s.ok() || !stem) return s;
  return file(*stem, text);
}

// A name's line, counted from 0, is its class index, which is why add() refuses labels with line
// breaks.
std::string YoloWriter::classes_text() const {
  std::string text;
  for (const std::string& name : classes_.names()) {
    text.append(name).push_back('\n');
  }
  return text;
}

std::string YoloWriter::data_yaml(std::string_view root,
                                  const Splits& splits) const {
  const std::vector<std::string> names = classes_.names();
  std::string yaml = "path: ";
  append_quoted_name(root, &yaml);
  yaml.append("\ntrain: ");
  append_quoted_name(splits.train, &yaml);
  yaml.append("\nval: ");
  append_quoted_name(splits.val.empty() ? splits.train : splits.val, &yaml);
  if (!splits.test.empty()) {
    yaml.append("\ntest: ");
    append_quoted_name(splits.test, &yaml);
  }
  yaml.append("\nnc: ");
  yaml.append(std::to_string(names.size()));
  yaml.append("\nnames: [");
  // The list's order carries the indices: the first name is class 0.
  for (size_t k = 0; k < names.size(); ++k) {
    if (k > 0) yaml.append(", ");
    append_quoted_name(names[k], &yaml);
  }
  yaml.append("]\n");
  return yaml;
}

// Falls back to the train list for `valid` as data_yaml() does for val; splits.test gets no line.
std::string YoloWriter::darknet_data(std::string_view root,
                                     const Splits& splits) const {
  const std::string at = std::string(root) + "/";
  return "classes = " + std::to_string(classes_.names().size()) +
         "\ntrain = " + at + splits.train + "\nvalid = " + at +
         (splits.val.empty() ? splits.train : splits.val) + "\nnames = " + at +
         "classes.txt\nbackup = backup/\n";
}

}  // namespace annosift
