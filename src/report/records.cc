#include "report/records.h"

#include "report/json_writer.h"

namespace annosift {
namespace {

std::string_view outcome_name(EntryOutcome outcome) {
  switch (outcome) {
    case EntryOutcome::image_missing:
      return "image_missing";
    case EntryOutcome::copied:
      return "copied";
    case EntryOutcome::all_labels_removed:
      return "all_labels_removed";
    case EntryOutcome::annotation_unusable:
      return "annotation_unusable";
  }
  return "";
}

void write_removed_object(const RemovedObject& r, JsonWriter* json) {
  constexpr const char* kBoundKeys[4] = {"xmin", "ymin", "xmax", "ymax"};
  json->begin_object();
  json->key("object");
  json->number(r.position);
  json->key("reason");
  json->text(r.reason == RemovalReason::invalid ? "invalid" : "extreme_aspect");
  json->key("label");
  if (r.has_label)
    json->text(r.label);
  else
    json->null();
  for (int k = 0; k < 4; ++k) {
    json->key(kBoundKeys[k]);
    json->text(r.bounds[k]);
  }
  json->key("width");
  json->whole_number(r.width);
  json->key("height");
  json->whole_number(r.height);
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
  json.begin_array();
  if (removals != nullptr) {
    for (const RemovedObject& r : removals->removed)
      write_removed_object(r, &json);
  }
  json.end_array();
}

}  // namespace

void append_entry_record(size_t i, std::string_view listed,
                         std::string_view stem, std::string_view image,
                         EntryOutcome outcome, const Removals* removals,
                         std::string* out) {
  JsonWriter json(out);
  write_entry_fields(i, listed, stem, image, outcome, removals, &json);
  json.end_object();
  out->push_back('\n');
}

void append_unusable_entry_record(size_t i, std::string_view listed,
                                  std::string_view stem, std::string_view image,
                                  const Status& error, std::string* out) {
  JsonWriter json(out);
  write_entry_fields(i, listed, stem, image, EntryOutcome::annotation_unusable,
                     nullptr, &json);
  json.key("error");
  json.begin_object();
  write_error_fields(error, &json);
  json.end_object();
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
  write_count("entries", counters.entries, &json);
  write_count("copied", counters.copied, &json);
  write_count("image_missing", counters.image_missing, &json);
  write_count("all_labels_removed", counters.all_labels_removed, &json);
  write_count("invalid_boxes", counters.invalid_boxes, &json);
  write_count("invalid_files", counters.invalid_files, &json);
  write_count("extreme_boxes", counters.extreme_boxes, &json);
  write_count("extreme_files", counters.extreme_files, &json);
  if (counters.unusable > 0) write_count("unusable", counters.unusable, &json);
  json.end_object();
  out->push_back('\n');
}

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
