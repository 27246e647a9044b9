/*
 * Turns a cleaned sample into the entry the export writers take, and words the refusal when it
 * cannot. export_entry_of() copies the names, reads the objects in order through read_object(),
 * which leaves the flags to read_flag(), and looks at the image size last. The first failure ends
 * the work, so an object at fault is reported ahead of an unusable size.
 */
#include "export/export_entry.h"

#include <cmath>
#include <limits>

#include "sample/coordinate.h"

namespace annosift {
namespace {

// The value of `text` when it is a whole number from `lo` to `hi`.
std::optional<double> whole_number(std::string_view text, double lo,
                                   double hi) {
  double value;
  if (!parse_coordinate(text, &value)) return std::nullopt;
  // The range test is negated so that NaN, for which both comparisons are false, is refused too. A
  // fraction such as 0.5 passes the range and is caught by trunc().
  if (!(value >= lo && value <= hi) || std::trunc(value) != value) {
    return std::nullopt;
  }
  return value;
}

std::string kept_object_prefix(size_t n) {
  return "kept object " + std::to_string(n) + ": ";
}

// Reads the flag `text`, named `tag`, where the object has one.
Status read_flag(const std::optional<std::string>& text, const char* tag,
                 const std::string& path, size_t n, std::optional<int>* flag) {
  // Cleared first, so an object without the flag does not keep a value from an earlier use of the
  // same entry.
  flag->reset();
  if (!text) return Status();
  // The limits of a 32-bit int are exact in a double, so a value that passes fits the cast below.
  const std::optional<double> value = whole_number(
      *text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  if (!value) {
    return Status::BadContent(
        path,
        kept_object_prefix(n) + tag + ": not a whole number: '" + *text + "'");
  }
  *flag = static_cast<int>(*value);
  return Status();
}

Status read_object(const SampleObject& object, const std::string& path,
                   size_t n, ExportObject* out) {
  // Only a missing label is refused here; an empty one is copied as it is.
  if (!object.label) {
    return Status::BadContent(path, kept_object_prefix(n) + "no name");
  }
  out->label = *object.label;
  out->xmin = object.box[kXmin];
  out->ymin = object.box[kYmin];
  out->xmax = object.box[kXmax];
  out->ymax = object.box[kYmax];
  Status s = read_flag(object.difficult, "difficult", path, n, &out->difficult);
  if (!s.ok()) return s;
  return read_flag(object.truncated, "truncated", path, n, &out->truncated);
}

// Why the side `text`, named size/`tag`, is no usable size; "" when it is.
std::string unusable_side(const std::optional<std::string>& text,
                          const char* tag) {
  if (!text) return std::string("no size/") + tag;
  // A result of 0 can stand for unusable text because a side of 0 is unusable as well.
  if (whole_side(*text) != 0) return std::string();
  return std::string("size/") + tag + " is not a whole number above 0: '" +
         *text + "'";
}

}  // namespace

Status export_entry_of(const Sample& cleaned, ExportEntry* out) {
  out->annotation_path = cleaned.path;
  out->file_name = cleaned.image;
  out->stem = cleaned.stem;
  // An entry used again keeps its old elements here, so read_object() has to set every field of
  // ExportObject.
  out->objects.resize(cleaned.objects.size());
  for (size_t k = 0; k < cleaned.objects.size(); ++k) {
    Status s =
        read_object(cleaned.objects[k], cleaned.path, k + 1, &out->objects[k]);
    if (!s.ok()) return s;
  }
  // The size comes from the frame; the declared texts only serve to word the failure.
  if (!cleaned.frame.known()) {
    std::string why = unusable_side(cleaned.declared.width, "width");
    if (why.empty()) why = unusable_side(cleaned.declared.height, "height");
    return Status::BadContent(cleaned.path,
                              "no usable size for the export: " + why);
  }
  out->width = static_cast<uint64_t>(cleaned.frame.width);
  out->height = static_cast<uint64_t>(cleaned.frame.height);
  return Status();
}

}  // namespace annosift
