/*
 * Writes a COCO annotations file in one pass over the entries. add() sends each image record
 * straight to the file and parks its annotations in a spool, each with a gap where the category id
 * belongs. finish() reads the spool back, fills the gaps with the final class numbers and appends
 * the categories. All add() calls must come before the single finish(), which closes the JSON
 * object.
 */
#include "export/coco_writer.h"

#include <charconv>
#include <string_view>

#include "export/export_box.h"
#include "json/json_writer.h"
#include "version.h"

namespace annosift {
namespace {

// Where the spool names itself in messages.
const char kSpoolName[] = "annotations.json (spool)";
// What opens the file: the "info" that COCO readers copy (pycocotools'
// loadRes fails without it) and the "licenses", of which VOC says nothing.
const char kHead[] =
    "{\"info\": {\"description\": \"exported by annosift\", \"version\": "
    "\"" ANNOSIFT_VERSION
    "\"},\n\"licenses\": [],\n"
    "\"images\": [";
// finish() writes its output to the file in pieces of about this size.
constexpr size_t kBatch = 64 * 1024;

void append_number(uint64_t n, std::string* out) {
  out->append(std::to_string(n));
}

// Writes nothing for an unset flag, so an absent value stays distinct from 0. The leading comma
// relies on a field standing before it.
void append_flag(const char* key, const std::optional<int>& flag,
                 std::string* out) {
  if (!flag) return;
  out->append(", \"").append(key).append("\": ");
  out->append(std::to_string(*flag));
}

// Splits a spool line "<provisional> <head>\t<tail>".
bool split_spool_line(std::string_view line, uint32_t* provisional,
                      std::string_view* head, std::string_view* tail) {
  const auto number =
      std::from_chars(line.data(), line.data() + line.size(), *provisional);
  // The end test must precede the dereference: a line of digits alone leaves ptr at its end. No
  // digits, or a number too large for 32 bits, shows in ec.
  if (number.ec != std::errc() || number.ptr == line.data() + line.size() ||
      *number.ptr != ' ') {
    return false;
  }
  line.remove_prefix(number.ptr + 1 - line.data());
  const size_t tab = line.find('\t');
  if (tab == line.npos) return false;
  *head = line.substr(0, tab);
  *tail = line.substr(tab + 1);
  return true;
}

}  // namespace

CocoWriter::CocoWriter(ExportSink& file, ExportSpool& spool,
                       ExportClasses classes)
    : file_(file), spool_(spool), classes_(std::move(classes)) {}

Status CocoWriter::add(const ExportEntry& entry) {
  // An image record carries its size, with objects or without.
  if (entry.width == 0 || entry.height == 0) {
    return Status::BadContent(entry.annotation_path,
                              "no usable size for the export: width " +
                                  std::to_string(entry.width) + ", height " +
                                  std::to_string(entry.height));
  }
  Status s = check_export_entry(entry);
  if (!s.ok()) return s;
  provisional_.resize(entry.objects.size());
  // Looks up every label before a counter moves or a text is written, so that a refused entry
  // leaves no gap in the ids and no half record.
  for (size_t k = 0; k < entry.objects.size(); ++k) {
    if (!classes_.number(entry.objects[k].label, &provisional_[k])) {
      return Status::BadContent(entry.annotation_path,
                                "kept object " + std::to_string(k + 1) +
                                    ": label '" + entry.objects[k].label +
                                    "' is not in the class list");
    }
  }
  ++images_;
  // The separator goes before a record, not after it, since JSON allows no comma behind the last
  // one. The first image brings the head of the file instead.
  image_text_.assign(images_ == 1 ? std::string(kHead) + "\n" : ",\n");
  image_text_.append("{\"id\": ");
  append_number(images_, &image_text_);
  image_text_.append(", \"file_name\": ");
  append_json_string(entry.file_name, &image_text_);
  image_text_.append(", \"width\": ");
  append_number(entry.width, &image_text_);
  image_text_.append(", \"height\": ");
  append_number(entry.height, &image_text_);
  image_text_.push_back('}');
  spool_text_.clear();
  // For an entry without objects the spool text stays empty.
  for (size_t k = 0; k < entry.objects.size(); ++k) {
    append_annotation_line(entry.objects[k], provisional_[k]);
  }
  s = file_.write(image_text_);
  if (!s.ok()) return s;
  return spool_.write(spool_text_);
}

// Builds a line such as "2 {"id": 7, "image_id": 3, "category_id": <tab>, "bbox": ...}". The tab
// marks the place of the category id, and split_spool_line() cuts there. It is the only tab in the
// line, as just numbers and fixed keys are written, never the label's text.
void CocoWriter::append_annotation_line(const ExportObject& object,
                                        uint32_t provisional) {
  const PixelBox box = pixel_box(object);
  std::string& out = spool_text_;
  append_number(provisional, &out);
  out.append(" {\"id\": ");
  append_number(++annotations_, &out);
  out.append(", \"image_id\": ");
  append_number(images_, &out);
  out.append(", \"category_id\": \t, \"bbox\": ");
  append_coco_bbox(box.x, box.y, box.width, box.height, &out);
  out.append(", \"area\": ");
  append_shortest_decimal(box.width * box.height, &out);
  out.append(", \"iscrowd\": 0");
  append_flag("difficult", object.difficult, &out);
  append_flag("truncated", object.truncated, &out);
  out.append("}\n");
}

Status CocoWriter::finish() {
  // With no image added, add() has not written the head, so it is written here and the file is
  // still whole JSON with empty lists.
  buffer_.assign(images_ == 0 ? kHead : "");
  buffer_.append("\n], \"annotations\": [");
  // Taken only now because a later entry could still have changed the final numbering.
  const std::vector<uint32_t> positions = classes_.final_positions();
  Status s = read_spool_lines(spool_, kSpoolName, [&](std::string_view line) {
    return replay_annotation(line, positions);
  });
  if (!s.ok()) return s;
  buffer_.append("\n], \"categories\": [");
  const std::vector<std::string> names = classes_.names();
  for (size_t k = 0; k < names.size(); ++k) {
    buffer_.append(k == 0 ? "\n{\"id\": " : ",\n{\"id\": ");
    // Numbered from 1, to agree with the ids that replay_annotation() derives from the positions.
    append_number(k + 1, &buffer_);
    buffer_.append(", \"name\": ");
    append_json_string(names[k], &buffer_);
    buffer_.push_back('}');
  }
  buffer_.append("\n]}\n");
  // Also carries the annotations left over from the last, unfilled batch.
  return file_.write(buffer_);
}

// Appends the annotation of spool line `line` to buffer_, with its final
// category id, and writes buffer_ out once it is a batch.
Status CocoWriter::replay_annotation(std::string_view line,
                                     const std::vector<uint32_t>& positions) {
  // Set by split_spool_line() before the range test reads it, as || evaluates from left to right.
  // The range test keeps a damaged line from indexing past the positions.
  uint32_t provisional;
  std::string_view head;
  std::string_view tail;
  if (!split_spool_line(line, &provisional, &head, &tail) ||
      provisional >= positions.size()) {
    return Status::BadContent(kSpoolName, "not a line this export wrote");
  }
  buffer_.append(first_annotation_ ? "\n" : ",\n");
  first_annotation_ = false;
  buffer_.append(head);
  // Fills the gap: a provisional class 2 whose final position is 0 is written as category 1.
  append_number(positions[provisional] + 1, &buffer_);
  buffer_.append(tail);
  // A batch may exceed kBatch by part of a line, since lines are not divided between writes.
  if (buffer_.size() < kBatch) return Status();
  Status s = file_.write(buffer_);
  buffer_.clear();
  return s;
}

}  // namespace annosift
