#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "export/export_classes.h"
#include "export/export_entry.h"
#include "export/export_stream.h"

namespace annosift {

// Writes the COCO export, annotations.json: one JSON object holding
//   "info":        {"description", "version"}, annosift's;
//   "licenses":    [], none being known;
//   "images":      {"id", "file_name", "width", "height"} per entry;
//   "annotations": {"id", "image_id", "category_id", "bbox": [x, y, width,
//                  height], "area", "iscrowd": 0} per object, with the
//                  object's "difficult" and "truncated" where it has them;
//   "categories":  {"id", "name"} per class, in class order;
// one record a line, images and annotations numbered from 1 in the order
// they are added (listing order), boxes as pixel_box() gives them.
//
// Streamed, so that memory stays flat however many entries there are: the
// images go straight into the file's own stream; the annotations, whose
// category ids are final only once every label is known (ExportClasses),
// go into a spool with their provisional class numbers, and finish() reads
// them back into the file behind the images, then writes the categories.
// The spool takes about 140 bytes per object; what the writer holds in
// memory is one entry's records and the classes.
class CocoWriter {
 public:
  // `file` receives annotations.json from its first byte; `spool` is
  // empty. Both must outlive the writer.
  CocoWriter(ExportSink& file, ExportSpool& spool, ExportClasses classes);

  // Adds the records of `entry`: its image, and an annotation per object;
  // an entry without objects (a background image, kept by --keep-empty) is
  // an image without annotations.
  //
  // Fails (kBadContent, naming entry.annotation_path) when its width or
  // height is 0 ("no usable size for the export: ..."), with objects or
  // without, when a box lies outside the image (check_export_entry()), or when
  // the class list is given and an object's label is not in it ("kept object
  // <n>: label '<label>' is not in the class list"): nothing of the entry is
  // then written and the classes are as they were. A failure of a sink leaves
  // the export incomplete: the caller discards it.
  Status add(const ExportEntry& entry);

  // Once every entry is in: writes the rest of the file, the annotations
  // read back from the spool and the categories, and its closing '}' and
  // line feed. Fails with the failure of a sink, or (kBadContent) when the
  // spool does not read back as this writer wrote it.
  Status finish();

 private:
  void append_annotation_line(const ExportObject& object, uint32_t provisional);
  Status replay_annotation(std::string_view line,
                           const std::vector<uint32_t>& positions);

  ExportSink& file_;
  ExportSpool& spool_;
  ExportClasses classes_;
  uint64_t images_ = 0;
  uint64_t annotations_ = 0;
  std::vector<uint32_t> provisional_;  // one entry's class numbers
  std::string image_text_;             // one entry's image record
  std::string spool_text_;             // one entry's annotation lines
  std::string buffer_;                 // finish()'s output, written in batches
  bool first_annotation_ = true;       // in finish()
};

}  // namespace annosift
