/*
 * Turns the findings of a run into JSON Lines text. Each append function builds one JSON object
 * through a JsonWriter over the caller's string, closes it and then adds the newline, so records
 * pile up in the order of the calls. Fields come out in the order the code writes them, with no
 * sorting or buffering here. The two kinds of entry record share one helper that leaves its object
 * open, so that each caller can add its own last fields before closing it. Nothing here reports a
 * failure or writes to a file; the text is left in the string.
 */
#include "report/records.h"

#include "json/json_writer.h"

namespace annosift {
namespace {

std::string_view outcome_name(EntryOutcome outcome) {
  return names_of(outcome).record;
}

// Writes one element of the "removed" array. The keys up to "height" are present for each reason,
// with null where a value is unknown, so a reader need not test for them; only the two duplicate
// keys depend on the reason.
void write_removed_object(const RemovedObject& r, JsonWriter* json) {
  constexpr const char* kBoundKeys[4] = {"xmin", "ymin", "xmax", "ymax"};
  json->begin_object();
  json->key("object");
  json->number(r.position);
  json->key("reason");
  json->text(kReasonNames[index_of(r.reason)].record);
  json->key("label");
  if (r.has_label)
    json->text(r.label);
  else
    json->null();
  // The bounds go out as JSON strings, not numbers, so they are written even for an object whose
  // box was not measured.
  for (int k = 0; k < 4; ++k) {
    json->key(kBoundKeys[k]);
    json->text(r.bounds[k]);
  }
  json->key("width");
  // Width and height hang on the same flag, so they are either both numbers or both null.
  if (r.measured)
    json->whole_number(r.width);
  else
    json->null();
  json->key("height");
  if (r.measured)
    json->whole_number(r.height);
  else
    json->null();
  if (r.reason == RemovalReason::duplicate) {
    json->key("duplicate_of");
    json->number(r.duplicate_of);
    json->key("overlap");
    json->fixed(r.overlap, 3);
  }
  json->end_object();
}

// Writes one element of the "changed" array. Both kinds of change use the keys "from" and "to",
// but a rename holds strings there and the other kind holds objects, so a reader has to look at
// "change" first.
void write_changed_object(const ChangedObject& c, JsonWriter* json) {
  constexpr const char* kBoundKeys[4] = {"xmin", "ymin", "xmax", "ymax"};
  json->begin_object();
  json->key("object");
  json->number(c.position);
  json->key("change");
  json->text(kChangeNames[index_of(c.change)].record);
  if (c.change == ChangeKind::renamed) {
    json->key("from");
    json->text(c.from);
    json->key("to");
    json->text(c.to);
  } else {
    // Shared by "from" and "to", so both objects carry the same keys and can be compared bound by
    // bound.
    const auto write_bounds = [&](const std::array<std::string, 4>& texts) {
      json->begin_object();
      for (int k = 0; k < 4; ++k) {
        // Bit k of the mask stands for kBoundKeys[k], so the order of that array matters. A mask
        // of 5 (binary 0101) writes xmin and xmax and leaves out ymin and ymax.
        if ((c.bounds_moved & (1u << k)) == 0) continue;
        json->key(kBoundKeys[k]);
        json->text(texts[k]);
      }
      json->end_object();
    };
    json->key("from");
    write_bounds(c.bounds_from);
    json->key("to");
    write_bounds(c.bounds_to);
  }
  json->end_object();
}

void write_count(std::string_view key, uint64_t n, JsonWriter* json) {
  json->key(key);
  json->number(n);
}

// The fields of an error: "path", "message", and "line" and "column" for
// an XML error that has them.
void write_error_fields(const Status& failure, JsonWriter* json) {
  json->key("path");
  json->text(failure.path());
  json->key("message");
  json->text(failure.cause());
  // The position is written only for a line above 0, which also keeps a negative line from turning
  // into a huge number in the unsigned cast.
  if (failure.code() == Status::Code::kBadContent && failure.line() > 0) {
    write_count("line", static_cast<uint64_t>(failure.line()), json);
    write_count("column", static_cast<uint64_t>(failure.column()), json);
  }
}

// Everything of an entry record but its closing brace.
void write_entry_fields(size_t i, std::string_view listed,
                        std::string_view stem, std::string_view image,
                        EntryOutcome outcome, const Removals* removals,
                        JsonWriter* json_writer) {
  JsonWriter& json = *json_writer;
  json.begin_object();
  json.key("type");
  json.text("entry");
  // The entry number is counted from 0 in the code and from 1 in the report: i = 0 is written as
  // "index": 1.
  write_count("index", static_cast<uint64_t>(i) + 1, &json);
  json.key("name");
  json.text(listed);
  json.key("stem");
  json.text(stem);
  json.key("image");
  if (image.empty())
    json.null();
  else
    json.text(image);
  json.key("outcome");
  json.text(outcome_name(outcome));
  json.key("objects");
  if (removals != nullptr)
    json.number(removals->objects);
  else
    json.null();
  json.key("kept");
  if (removals != nullptr)
    json.number(removals->kept());
  else
    json.null();
  json.key("removed");
  // The array is opened before the null check, so "removed" is present as [] even when there are
  // no removals to read.
  json.begin_array();
  if (removals != nullptr) {
    for (const RemovedObject& r : removals->removed)
      write_removed_object(r, &json);
  }
  json.end_array();
  // What follows reads through the pointer. Returning here is sound because the object is left
  // open on each path and the caller closes it.
  if (removals == nullptr) return;
  // Unlike "removed", this key is left out when there is nothing to list.
  if (!removals->changed.empty()) {
    json.key("changed");
    json.begin_array();
    for (const ChangedObject& c : removals->changed)
      write_changed_object(c, &json);
    json.end_array();
  }
  if (removals->unclipped) {
    json.key("clip");
    json.text("no usable size");
  }
}

void write_declared(const std::optional<std::string>& text, JsonWriter* json) {
  if (text.has_value())
    json->text(*text);
  else
    json->null();
}

// The fields of the image check: "image_info", then "size_mismatch" and
// "size_fixed" where they apply.
void write_image_fields(const ImageFindings& image, JsonWriter* json) {
  json->key("image_info");
  json->begin_object();
  json->key("format");
  json->text(image.format);
  write_count("width", image.width, json);
  write_count("height", image.height, json);
  json->key("orientation");
  // An orientation of 0 or less counts as none and becomes null, so the cast sees only positive
  // values.
  if (image.orientation > 0)
    json->number(static_cast<uint64_t>(image.orientation));
  else
    json->null();
  json->end_object();
  // "size_fixed" is nested under the mismatch: without a mismatch the flag is not looked at.
  if (!image.size_mismatch) return;
  json->key("size_mismatch");
  json->begin_object();
  json->key("width");
  write_declared(image.declared_width, json);
  json->key("height");
  write_declared(image.declared_height, json);
  json->end_object();
  if (image.size_fixed) {
    json->key("size_fixed");
    json->boolean(true);
  }
}

}  // namespace

// The image fields must come between the shared entry fields and the closing brace. A null
// `findings` leaves them out altogether, while a null `removals` still gives its keys, as null or
// empty.
void append_entry_record(size_t i, std::string_view listed,
                         std::string_view stem, std::string_view image,
                         EntryOutcome outcome, const Removals* removals,
                         std::string* out, const ImageFindings* findings) {
  JsonWriter json(out);
  write_entry_fields(i, listed, stem, image, outcome, removals, &json);
  if (findings != nullptr) write_image_fields(*findings, &json);
  json.end_object();
  out->push_back('\n');
}

void append_unusable_entry_record(size_t i, std::string_view listed,
                                  std::string_view stem, std::string_view image,
                                  const Status& error, std::string* out,
                                  EntryOutcome outcome) {
  JsonWriter json(out);
  // Passing null for the removals is what makes "objects" and "kept" null and ends the shared
  // fields right after "removed", so "error" comes last.
  write_entry_fields(i, listed, stem, image, outcome, nullptr, &json);
  json.key("error");
  json.begin_object();
  write_error_fields(error, &json);
  // The first call closes "error", the second the record itself.
  json.end_object();
  json.end_object();
  out->push_back('\n');
}

void append_dataset_record(std::string_view format, std::string_view layout,
                           std::string* out) {
  JsonWriter json(out);
  json.begin_object();
  json.key("type");
  json.text("dataset");
  json.key("format");
  json.text(format);
  json.key("layout");
  json.text(layout);
  json.end_object();
  out->push_back('\n');
}

void append_orphan_image_record(std::string_view name, std::string* out) {
  JsonWriter json(out);
  json.begin_object();
  json.key("type");
  json.text("orphan_image");
  json.key("name");
  json.text(name);
  json.end_object();
  out->push_back('\n');
}

void append_dropped_record(std::string_view array, uint64_t index,
                           const std::optional<int64_t>& id,
                           const std::string* file_name, std::string_view fault,
                           std::string_view key, std::string* out) {
  JsonWriter json(out);
  json.begin_object();
  json.key("type");
  json.text("dropped_record");
  json.key("array");
  json.text(array);
  json.key("index");
  json.number(index);
  json.key("id");
  if (!id) {
    json.null();
  } else if (*id >= 0) {
    json.number(static_cast<uint64_t>(*id));
  } else {
    // A cast of -5 to uint64_t would give 18446744073709551611, so negative ids take this path as
    // a double instead.
    json.whole_number(static_cast<double>(*id));
  }
  json.key("file_name");
  if (file_name != nullptr) {
    json.text(*file_name);
  } else {
    json.null();
  }
  json.key("fault");
  json.text(fault);
  // An empty `key` means that no key is to blame, and the field is left out.
  if (!key.empty()) {
    json.key("key");
    json.text(key);
  }
  json.end_object();
  out->push_back('\n');
}

void append_duplicate_images_record(std::string_view kind,
                                    const std::vector<std::string>& images,
                                    int distance,
                                    const std::vector<std::string>& differs,
                                    std::string* out) {
  JsonWriter json(out);
  json.begin_object();
  json.key("type");
  json.text("duplicate_images");
  json.key("kind");
  json.text(kind);
  json.key("images");
  json.begin_array();
  for (const std::string& image : images) json.text(image);
  json.end_array();
  json.key("distance");
  // `distance` must not be negative, since the unsigned cast would wrap it.
  json.number(static_cast<uint64_t>(distance));
  // "conflict" is derived from the list, so the two keys appear together or not at all.
  if (!differs.empty()) {
    json.key("conflict");
    json.boolean(true);
    json.key("differs");
    json.begin_array();
    for (const std::string& what : differs) json.text(what);
    json.end_array();
  }
  json.end_object();
  out->push_back('\n');
}

void append_leak_record(std::string_view into,
                        const std::vector<std::string>& from, uint64_t images,
                        std::string* out) {
  JsonWriter json(out);
  json.begin_object();
  json.key("type");
  json.text("leak");
  json.key("into");
  json.text(into);
  json.key("from");
  json.begin_array();
  for (const std::string& split : from) json.text(split);
  json.end_array();
  json.key("images");
  json.number(images);
  json.end_object();
  out->push_back('\n');
}

// The path comes first in the parameters but second in the record. Both are string views, so the
// compiler will not notice swapped arguments.
void append_split_record(std::string_view path, std::string_view name,
                         uint64_t images, std::string* out) {
  JsonWriter json(out);
  json.begin_object();
  json.key("type");
  json.text("split");
  json.key("name");
  json.text(name);
  json.key("path");
  json.text(path);
  write_count("images", images, &json);
  json.end_object();
  out->push_back('\n');
}

void append_image_set_record(std::string_view path, uint64_t lines,
                             uint64_t kept, std::string* out) {
  JsonWriter json(out);
  json.begin_object();
  json.key("type");
  json.text("image_set");
  json.key("path");
  json.text(path);
  write_count("lines", lines, &json);
  write_count("kept", kept, &json);
  json.end_object();
  out->push_back('\n');
}

void append_summary_record(const RunCounters& counters, std::string* out) {
  JsonWriter json(out);
  json.begin_object();
  json.key("type");
  json.text("summary");
  for_each_count(counters, [&](std::string_view name, uint64_t n, bool always) {
    // A count of 0 is written only where for_each_count() marks it as always shown; the order of
    // the keys is the order of its calls.
    if (always || n > 0) write_count(name, n, &json);
  });
  if (!counters.other_classes.empty()) {
    json.key("other_classes");
    json.begin_object();
    for (const auto& [name, n] : counters.other_classes)
      write_count(name, n, &json);
    json.end_object();
  }
  json.end_object();
  out->push_back('\n');
}

// `index` already counts from 1 here, unlike the `i` of the entry records, so it is written
// without adding 1. This is the numbering run_ordered() gives in `*failed_index`, where 0 stands
// for no entry.
void append_error_record(const Status& failure, size_t index,
                         std::string* out) {
  JsonWriter json(out);
  json.begin_object();
  json.key("type");
  json.text("error");
  json.key("index");
  if (index > 0)
    json.number(index);
  else
    json.null();
  write_error_fields(failure, &json);
  json.end_object();
  out->push_back('\n');
}

}  // namespace annosift
