/*
 * Parses a COCO instances file as a stream, judges its records and writes a cleaned copy without
 * building a JSON tree. read_coco_file() runs RapidJSON's reader over ChunkStream; Handler
 * collects the records with the byte spans of what may later change, and resolve() finds
 * duplicates and groups annotations by image. Marks such as removed and new_box are then set on
 * the records, by judge_coco_file() or by a caller. write_cleaned_coco() turns them into sorted
 * byte edits and applies them while copying the same file again, so bytes outside the edits come
 * out unchanged.
 */
#include "coco/coco_file.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "export/export_box.h"

namespace annosift {
namespace {

constexpr size_t kChunk = 1 << 16;

// RapidJSON's input stream over a ByteSource, read in chunks; the first
// failure of the source ends the text (the reader then fails) and is kept.
class ChunkStream {
 public:
  using Ch = char;

  explicit ChunkStream(const ByteSource& source)
      : source_(source), buffer_(kChunk) {}

  // At the end of the text this gives '\0', which RapidJSON takes as the end of its input.
  Ch Peek() {
    if (at_ == size_) fill();
    return at_ < size_ ? buffer_[at_] : '\0';
  }
  Ch Take() {
    const Ch c = Peek();
    if (at_ < size_) ++at_;
    return c;
  }
  // The offset in the file of the next character. Handler derives the spans from it, so it must
  // count bytes exactly across refills.
  size_t Tell() const { return offset_ + at_; }

  // Unused by the reader, required by the concept.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }

  const Status& status() const { return status_; }

 private:
  // Replaces the used-up chunk. After a failure or an empty read the source is not asked again,
  // and at_ and size_ both at 0 make Peek() report the end.
  void fill() {
    if (!status_.ok() || ended_) return;
    offset_ += size_;
    at_ = 0;
    size_ = 0;
    status_ = source_(buffer_.data(), buffer_.size(), &size_);
    if (!status_.ok() || size_ == 0) {
      size_ = 0;
      ended_ = true;
    }
  }

  const ByteSource& source_;
  std::vector<char> buffer_;
  size_t offset_ = 0;  // of buffer_[0] in the file
  size_t at_ = 0;
  size_t size_ = 0;
  bool ended_ = false;
  Status status_;
};

// Takes whole integers only: 1.0 and 1e3 leave characters unread, and a number beyond int64_t
// reports an error, so each of them gives false.
bool read_id(std::string_view text, int64_t* id) {
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), *id);
  return ec == std::errc() && end == text.data() + text.size();
}

// Handles the spellings that kParseNanAndInfFlag lets through (NaN, Inf and Infinity, with an
// optional minus) before from_chars() gets the rest.
double read_number(std::string_view text) {
  double value = 0;
  std::string_view digits = text;
  const bool minus = digits.starts_with('-');
  if (minus) digits.remove_prefix(1);
  if (digits == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (digits.starts_with("Inf")) {
    return minus ? -std::numeric_limits<double>::infinity()
                 : std::numeric_limits<double>::infinity();
  }
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Whether a size value is a whole number >= 1.
bool is_whole_size(double value) {
  return std::isfinite(value) && value >= 1 && std::trunc(value) == value;
}

enum class Section { none, images, annotations, categories };

// Where the handler stands in the file.
enum class Field {
  none,
  id,
  file_name,
  width,
  height,
  image_id,
  category_id,
  bbox,
  name,
};

// The SAX handler: follows the top object's three arrays of records and
// keeps of each record the fields it needs.
class Handler
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
 public:
  Handler(ChunkStream& stream, CocoFile* file) : stream_(stream), file_(file) {}

  // A callback returns true to go on; false ends the parse. depth_ is 1 in the top object, 2 in a
  // section's array, 3 in a record and 4 in an array or object that a record holds.
  bool StartObject() { return open(true); }
  bool EndObject(rapidjson::SizeType) { return close(true); }
  bool StartArray() { return open(false); }
  bool EndArray(rapidjson::SizeType) { return close(false); }

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    const std::string_view key(text, length);
    if (depth_ == 1) return top_key(key);
    // Keys deeper than the record itself are passed over, so an id inside a nested object is not
    // taken for the record's.
    if (depth_ == 3 && section_ != Section::none) field_ = field_of(key);
    return true;
  }

  // Numbers come as text, so that ids keep all their digits and the text's length gives the span.
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    return scalar(std::string_view(text, length), true);
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return scalar(std::string_view(text, length), false);
  }
  bool Null() { return scalar("", false); }
  bool Bool(bool) { return scalar("", false); }

  const std::string& error() const { return error_; }
  // Where the value the handler refused starts, when it is an object or an
  // array (the reader's offset is then past its first byte).
  std::optional<uint64_t> error_offset() const { return error_offset_; }

 private:
  struct Record {
    bool has_id = false;
    bool has_file_name = false;
    bool has_category_id = false;
    bool has_name = false;
    double width = 0;
    double height = 0;
    int bbox_values = 0;  // numbers read into the bbox so far
    double bbox[4] = {};
    bool bbox_ok = false;  // the bbox was an array of four finite numbers
  };

  bool fail(std::string cause) {
    error_ = std::move(cause);
    return false;
  }
  bool fail_opened(std::string cause) {
    error_offset_ = opened_at_;
    return fail(std::move(cause));
  }

  // An unknown key leaves section_ at none, and what stands under it is then only counted in
  // depth_. A second array of one name is refused, as remove_records() cuts between neighbouring
  // spans and relies on their lying in one array.
  bool top_key(std::string_view key) {
    section_ = Section::none;
    const std::pair<std::string_view, Section> known[] = {
        {"images", Section::images},
        {"annotations", Section::annotations},
        {"categories", Section::categories}};
    for (const auto& [name, section] : known) {
      if (key != name) continue;
      const auto k = static_cast<size_t>(section);
      if (seen_[k]) return fail("'" + std::string(key) + "' stands twice");
      seen_[k] = true;
      section_ = section;
      expect_array_ = true;
    }
    return true;
  }

  Field field_of(std::string_view key) const {
    if (key == "id") return Field::id;
    switch (section_) {
      case Section::images:
        if (key == "file_name") return Field::file_name;
        if (key == "width") return Field::width;
        if (key == "height") return Field::height;
        break;
      case Section::annotations:
        if (key == "image_id") return Field::image_id;
        if (key == "category_id") return Field::category_id;
        if (key == "bbox") return Field::bbox;
        break;
      case Section::categories:
        if (key == "name") return Field::name;
        break;
      case Section::none:
        break;
    }
    return Field::none;
  }

  std::string section_name() const {
    switch (section_) {
      case Section::images:
        return "images";
      case Section::annotations:
        return "annotations";
      default:
        return "categories";
    }
  }

  bool open(bool object) {
    // The reader has already taken the bracket, so it lies one byte back.
    const uint64_t at = stream_.Tell() - 1;
    opened_at_ = at;
    ++depth_;
    if (depth_ == 1 && !object) return fail_opened("the top is not an object");
    if (section_ == Section::none) return true;
    if (depth_ == 2) {
      if (object) return fail_opened(section_name() + " is not an array");
      expect_array_ = false;
      return true;
    }
    if (depth_ == 3) {
      if (!object) {
        return fail_opened(section_name() + ": a record is not an object");
      }
      start_record(at);
    } else if (depth_ == 4 && field_ == Field::bbox) {
      if (object) {
        field_ = Field::none;
      } else {
        record_.bbox_values = 0;
        file_->annotations.back().bbox_span = ByteSpan{at, 0};
      }
    }
    return true;
  }

  bool close(bool object) {
    // The closing bracket has been taken as well, so this is one past it, the exclusive end of a
    // span.
    const uint64_t at = stream_.Tell();
    const int depth = depth_--;
    if (section_ == Section::none) return true;
    if (depth == 2) {
      section_ = Section::none;
    } else if (depth == 3 && object) {
      end_record(at);
    } else if (depth == 4 && field_ == Field::bbox && !object) {
      CocoAnnotation& a = file_->annotations.back();
      a.bbox_span->end = at;
      // Too few values leave the count short, and a bad or fifth one sets it to 5, so only 4 is
      // right.
      record_.bbox_ok = record_.bbox_values == 4;
      const double* b = record_.bbox;
      a.box = {b[0], b[1], b[2], b[3]};
      field_ = Field::none;
    }
    return true;
  }

  // Adds the record at once, so that the fields read next can go to back(). An image or annotation
  // stays in the list even when faulty, so its index is its place in the file's array.
  void start_record(uint64_t at) {
    record_ = Record();
    field_ = Field::none;
    switch (section_) {
      case Section::images:
        file_->images.emplace_back().span.begin = at;
        break;
      case Section::annotations:
        file_->annotations.emplace_back().span.begin = at;
        break;
      default:
        file_->categories.emplace_back();
        break;
    }
  }

  void end_record(uint64_t at) {
    if (section_ == Section::images) {
      CocoImage& image = file_->images.back();
      image.span.end = at;
      if (!record_.has_id) {
        image.fault = CocoFault::malformed;
        image.fault_detail = "id";
      } else if (!record_.has_file_name) {
        image.fault = CocoFault::malformed;
        image.fault_detail = "file_name";
      }
      // The size is known only if both sides are whole: 200 by 99.5 leaves it unknown, though the
      // texts and spans are kept.
      if (is_whole_size(record_.width) && is_whole_size(record_.height)) {
        image.size = {record_.width, record_.height};
      }
    } else if (section_ == Section::annotations) {
      CocoAnnotation& annotation = file_->annotations.back();
      annotation.span.end = at;
      // Listed in the order they are reported: only the first missing key is kept, and a bad bbox
      // counts only when no key is missing.
      const std::pair<bool, const char*> needed[] = {
          {record_.has_id, "id"},
          {annotation.names_image, "image_id"},
          {record_.has_category_id, "category_id"}};
      for (const auto& [present, key] : needed) {
        if (!present && !annotation.fault) {
          annotation.fault = CocoFault::malformed;
          annotation.fault_detail = key;
        }
      }
      if (!annotation.fault && !record_.bbox_ok) {
        annotation.fault = CocoFault::bbox;
      }
    } else if (!record_.has_id || !record_.has_name) {
      // A category without an id or a name names nothing.
      file_->categories.pop_back();
    }
    field_ = Field::none;
  }

  // The checks run from the outside in. A plain value in place of a section's array or of a record
  // fails the parse, values inside a bbox go to bbox_value(), and others count only directly in a
  // record. There a string given as an id, or a number as a file_name, is not refused: the field
  // stays missing and end_record() sets the fault.
  bool scalar(std::string_view text, bool number) {
    if (depth_ == 1 && expect_array_) {
      return fail(section_name() + " is not an array");
    }
    if (section_ == Section::none) return true;
    if (depth_ == 2)
      return fail(section_name() + ": a record is not an object");
    if (depth_ == 4 && field_ == Field::bbox) return bbox_value(text, number);
    if (depth_ != 3) return true;
    const Field field = field_;
    field_ = Field::none;
    switch (field) {
      case Field::id:
      case Field::image_id:
      case Field::category_id:
        return id_value(field, text, number);
      case Field::file_name:
        if (!number && section_ == Section::images) {
          file_->images.back().file_name = text;
          record_.has_file_name = true;
        }
        return true;
      case Field::name:
        if (!number) {
          file_->categories.back().name = text;
          record_.has_name = true;
        }
        return true;
      case Field::width:
      case Field::height:
        size_value(field, text, number);
        return true;
      case Field::bbox:  // not an array
      case Field::none:
        return true;
    }
    return true;
  }

  bool id_value(Field field, std::string_view text, bool number) {
    int64_t id = 0;
    if (!number || !read_id(text, &id)) return true;  // left missing
    if (section_ == Section::images) {
      file_->images.back().id = id;
    } else if (section_ == Section::categories) {
      file_->categories.back().id = id;
    } else {
      CocoAnnotation& a = file_->annotations.back();
      (field == Field::id         ? a.id
       : field == Field::image_id ? a.image_id
                                  : a.category_id) = id;
      if (field == Field::image_id) a.names_image = true;
      if (field == Field::category_id) {
        record_.has_category_id = true;
        // The reader stops right after a number, and its text has one byte per character, so the
        // span is found by going back its length: a 3 read up to offset 120 gives 119 to 120.
        const uint64_t end = stream_.Tell();
        a.category_span = ByteSpan{end - text.size(), end};
      }
    }
    if (field == Field::id) record_.has_id = true;
    return true;
  }

  void size_value(Field field, std::string_view text, bool number) {
    CocoImage& image = file_->images.back();
    const uint64_t end = stream_.Tell();
    // Only numbers are a size, to be read and replaced.
    if (!number) return;
    (field == Field::width ? image.width_text : image.height_text) =
        std::string(text);
    const ByteSpan span{end - text.size(), end};
    (field == Field::width ? image.width_span : image.height_span) = span;
    (field == Field::width ? record_.width : record_.height) =
        read_number(text);
  }

  // For [10, NaN, 50, 4] the count goes to 1, then to 5 for the NaN; the later values find k >= 4
  // and leave it at 5, so close() sees no valid bbox.
  bool bbox_value(std::string_view text, bool number) {
    const int k = record_.bbox_values++;
    if (!number || k >= 4) {
      record_.bbox_values = 5;  // never four numbers
      return true;
    }
    record_.bbox[k] = read_number(text);
    if (!std::isfinite(record_.bbox[k])) record_.bbox_values = 5;
    return true;
  }

  ChunkStream& stream_;
  CocoFile* file_;
  int depth_ = 0;
  Section section_ = Section::none;
  bool expect_array_ = false;
  bool seen_[4] = {};
  Field field_ = Field::none;
  Record record_;
  std::string error_;
  uint64_t opened_at_ = 0;
  std::optional<uint64_t> error_offset_;
};

// Gives each record with an earlier one's id its fault, ties every
// annotation to its image and category, and groups them by image.
void resolve(CocoFile* file) {
  // Only images without a fault claim an id, and the first of a repeated id keeps it, so
  // annotations naming that id go with the first image.
  std::unordered_map<int64_t, uint32_t> images;
  images.reserve(file->images.size());
  for (uint32_t k = 0; k < file->images.size(); ++k) {
    CocoImage& image = file->images[k];
    if (image.fault) continue;
    if (!images.emplace(image.id, k).second) {
      image.fault = CocoFault::duplicate_id;
    }
  }
  std::unordered_set<int64_t> categories;
  for (const CocoCategory& category : file->categories) {
    categories.insert(category.id);
  }
  std::unordered_set<int64_t> ids;
  ids.reserve(file->annotations.size());
  std::vector<uint32_t> counts(file->images.size() + 1);
  for (CocoAnnotation& a : file->annotations) {
    if (!a.names_image) continue;
    // A malformed annotation may have no id, so it claims none; one with a bad bbox still does.
    // The insertion runs before the image is looked up, so an annotation of an unknown image also
    // uses up its id.
    const bool duplicate =
        a.fault != CocoFault::malformed && !ids.insert(a.id).second;
    const auto image = images.find(a.image_id);
    if (image == images.end()) {
      // This replaces a malformed or bbox fault the annotation may have had.
      a.fault = CocoFault::unknown_image;
      continue;
    }
    a.image = image->second;
    // Faulty annotations are grouped too, so that they reach the sample of their image. Counting
    // one place higher makes the sums below come out as starts.
    ++counts[a.image + 1];
    if (a.fault) continue;
    if (duplicate) {
      a.fault = CocoFault::duplicate_id;
    } else if (!categories.contains(a.category_id)) {
      a.fault = CocoFault::unknown_category;
    } else if (a.box.width < 0 || a.box.height < 0) {
      a.fault = CocoFault::negative_size;
    }
  }
  // Three images with 2, 0 and 3 annotations give 0, 2, 0, 3 and after summing 0, 2, 2, 5: image 1
  // has the empty slice from 2 to 2.
  for (size_t k = 1; k < counts.size(); ++k) counts[k] += counts[k - 1];
  // Copied first, as the loop below uses counts as the next free place of each image and moves it
  // on. Going through the annotations in order keeps each slice in file order.
  file->image_starts = counts;
  file->by_image.resize(counts.back());
  for (uint32_t k = 0; k < file->annotations.size(); ++k) {
    const CocoAnnotation& a = file->annotations[k];
    if (!a.names_image || a.fault == CocoFault::unknown_image) continue;
    file->by_image[counts[a.image]++] = k;
  }
}

// Fits the box to the image where its size is known, then measures what is left. A box outside the
// image is removed before measured is set. An annotation removed for its extent loses its clipped
// box, so that new_box stands only for a box to be written.
void judge_box(CocoAnnotation* a, ImageSize size, const RuleOptions& options) {
  PlaneBox box = a->box;
  if (size.known()) {
    switch (fit_to_image(&box, size.width, size.height, options.clip)) {
      case EdgeFit::outside:
        a->removed = RemovalReason::outside;
        return;
      case EdgeFit::clipped:
        a->new_box = box;
        break;
      case EdgeFit::inside:
        break;
    }
  }
  a->measured = true;
  a->removed = judge_plane_extent(box, options, &a->extent);
  if (a->removed) a->new_box.reset();
}

const PlaneBox& judged_box(const CocoAnnotation& a) {
  return a.new_box ? *a.new_box : a.box;
}

// Compares what would be written: two boxes that differ only past the image's edge are the same
// once clipped.
bool same_box(const CocoAnnotation& a, const CocoAnnotation& b) {
  return a.category_id == b.category_id && judged_box(a) == judged_box(b);
}

// The bytes of the file, read again, copied to the sink with edits.
struct Edit {
  uint64_t begin = 0;
  uint64_t end = 0;
  std::string text;
};

// The edits that remove the records not kept of one array, given in file
// order: a run of records at the array's start goes with the separator
// after it, any other record with the separator before it.
void remove_records(const std::vector<ByteSpan>& spans,
                    const std::vector<bool>& kept, std::vector<Edit>* edits) {
  size_t lead = 0;
  while (lead < spans.size() && !kept[lead]) ++lead;
  // Of records A, B and C with A and B dropped, the cut runs from A's start to C's start; with all
  // three dropped it ends at C's end.
  if (lead > 0) {
    edits->push_back(
        {spans[0].begin,
         lead < spans.size() ? spans[lead].begin : spans[lead - 1].end, ""});
  }
  for (size_t k = lead + 1; k < spans.size(); ++k) {
    // With A kept and B and C dropped, the cuts are A's end to B's end and B's end to C's end:
    // they touch but do not overlap.
    if (!kept[k]) edits->push_back({spans[k - 1].end, spans[k].end, ""});
  }
}

std::string whole_text(double value) {
  std::string text;
  append_shortest_decimal(value, &text);
  return text;
}

void size_edits(const CocoImage& image, std::vector<Edit>* edits) {
  const ImageSize& size = *image.new_size;
  std::string added;
  const std::pair<const std::optional<ByteSpan>*,
                  std::pair<const char*, double>>
      sides[] = {{&image.width_span, {"width", size.width}},
                 {&image.height_span, {"height", size.height}}};
  for (const auto& [span, side] : sides) {
    if (span->has_value()) {
      edits->push_back({(*span)->begin, (*span)->end, whole_text(side.second)});
    } else {
      added +=
          ", \"" + std::string(side.first) + "\": " + whole_text(side.second);
    }
  }
  if (!added.empty()) {
    // Goes in before the closing brace, the last byte of the span. The leading comma is right
    // because a kept image has no fault and so already holds an id and a file_name.
    edits->push_back({image.span.end - 1, image.span.end - 1, added});
  }
}

std::string bbox_text(const PlaneBox& box) {
  std::string text;
  append_coco_bbox(box.x, box.y, box.width, box.height, &text);
  return text;
}

// An image goes for its fault, for its removed mark, or for having no kept annotation unless
// keep_empty is set, and its annotations go with it. Values are edited only in records that stay,
// since an edit inside a removed record would overlap the cut.
std::vector<Edit> cleaning_edits(const CocoFile& file, bool keep_empty) {
  std::vector<bool> image_kept(file.images.size());
  for (size_t k = 0; k < file.images.size(); ++k) {
    const CocoImage& image = file.images[k];
    bool any = false;
    for (uint32_t n = file.image_starts[k]; n < file.image_starts[k + 1]; ++n) {
      any = any || file.annotations[file.by_image[n]].kept();
    }
    image_kept[k] = !image.fault && !image.removed && (any || keep_empty);
  }
  std::vector<Edit> edits;
  std::vector<ByteSpan> spans;
  for (const CocoImage& image : file.images) spans.push_back(image.span);
  remove_records(spans, image_kept, &edits);
  for (size_t k = 0; k < file.images.size(); ++k) {
    if (image_kept[k] && file.images[k].new_size) {
      size_edits(file.images[k], &edits);
    }
  }
  spans.clear();
  std::vector<bool> kept;
  for (const CocoAnnotation& a : file.annotations) {
    spans.push_back(a.span);
    kept.push_back(a.kept() && image_kept[a.image]);
    if (kept.back() && a.new_box) {
      edits.push_back(
          {a.bbox_span->begin, a.bbox_span->end, bbox_text(*a.new_box)});
    }
    if (kept.back() && a.new_category_id) {
      edits.push_back({a.category_span->begin, a.category_span->end,
                       std::to_string(*a.new_category_id)});
    }
  }
  remove_records(spans, kept, &edits);
  // The arrays may stand in either order, and so may the keys of a record, while the writer
  // applies the edits in one forward pass.
  std::stable_sort(
      edits.begin(), edits.end(),
      [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  return edits;
}

}  // namespace

std::string_view coco_fault_name(CocoFault fault) {
  switch (fault) {
    case CocoFault::malformed:
      return "malformed";
    case CocoFault::duplicate_id:
      return "duplicate_id";
    case CocoFault::unknown_image:
      return "unknown_image";
    case CocoFault::unknown_category:
      return "unknown_category";
    case CocoFault::bbox:
      return "bbox";
    case CocoFault::negative_size:
      return "negative_size";
  }
  return "";
}

Status read_coco_file(const ByteSource& source, const std::string& path,
                      CocoFile* file) {
  *file = CocoFile();
  ChunkStream stream(source);
  Handler handler(stream, file);
  rapidjson::Reader reader;
  // Accepting NaN and Inf makes such a value the fault of one record instead of a syntax error for
  // the whole file.
  constexpr unsigned kFlags =
      rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseNanAndInfFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
  // Checked first: a failed read looks to the parser like a text that ends too early.
  if (!stream.status().ok()) return stream.status();
  if (!result) {
    const std::string cause = handler.error().empty()
                                  ? rapidjson::GetParseError_En(result.Code())
                                  : handler.error();
    const uint64_t offset = handler.error_offset().value_or(result.Offset());
    return Status::BadContent(path,
                              "byte " + std::to_string(offset) + ": " + cause);
  }
  resolve(file);
  return Status();
}

// Judges each image's annotations in file order, so that of equal ones the first stays. Each is
// compared only with those kept before it in the same image; faulty and removed ones take no part.
void judge_coco_file(CocoFile* file, const RuleOptions& options) {
  std::vector<const CocoAnnotation*> kept;
  for (size_t k = 0; k < file->images.size(); ++k) {
    const CocoImage& image = file->images[k];
    const ImageSize size = image.new_size ? *image.new_size : image.size;
    kept.clear();
    for (uint32_t n = file->image_starts[k]; n < file->image_starts[k + 1];
         ++n) {
      CocoAnnotation& a = file->annotations[file->by_image[n]];
      if (a.fault) continue;
      judge_box(&a, size, options);
      if (a.removed) continue;
      for (const CocoAnnotation* earlier : kept) {
        if (same_box(*earlier, a)) {
          a.removed = RemovalReason::duplicate;
          a.new_box.reset();
          break;
        }
      }
      if (!a.removed) kept.push_back(&a);
    }
  }
}

// Copies the source in one pass and applies the edits as their offsets come by. The source must
// start at the file's first byte and give the bytes that were parsed, as the spans are absolute
// offsets. On a failure the sink may already hold part of the output.
Status write_cleaned_coco(const CocoFile& file, bool keep_empty,
                          const ByteSource& source, const std::string& path,
                          ExportSink& sink) {
  const std::vector<Edit> edits = cleaning_edits(file, keep_empty);
  std::vector<char> buffer(kChunk);
  std::string out;
  uint64_t offset = 0;   // of buffer's first byte in the file
  size_t next = 0;       // the next edit
  uint64_t skip_to = 0;  // bytes before it are replaced
  for (;;) {
    size_t got = 0;
    if (Status s = source(buffer.data(), buffer.size(), &got); !s.ok()) {
      return s;
    }
    if (got == 0) break;
    const uint64_t end = offset + got;
    // An edit may reach past its chunk. With chunks of 65536 bytes, a cut from 65530 to 65540
    // leaves skip_to at 65540, and the next chunk is copied from there; a chunk wholly inside a
    // cut is skipped.
    uint64_t at = std::max(offset, skip_to);
    while (at < end) {
      if (next < edits.size() && edits[next].begin < end) {
        const Edit& edit = edits[next];
        if (edit.begin > at) {
          out.append(buffer.data() + (at - offset), edit.begin - at);
        }
        out.append(edit.text);
        at = std::max(at, edit.end);
        skip_to = at;
        ++next;
        continue;
      }
      out.append(buffer.data() + (at - offset), end - at);
      at = end;
    }
    offset = end;
    if (out.size() >= kChunk) {
      if (Status s = sink.write(out); !s.ok()) return s;
      out.clear();
    }
  }
  // Either an edit was never reached or the last cut runs past the end: the source gave fewer
  // bytes than the records need.
  if (next < edits.size() || skip_to > offset) {
    return Status::BadContent(path, "ended before the records read from it");
  }
  return out.empty() ? Status() : sink.write(out);
}

}  // namespace annosift
