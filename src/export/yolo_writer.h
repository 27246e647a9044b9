#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "export/export_classes.h"
#include "export/export_entry.h"
#include "export/export_stream.h"

namespace annosift {

// Writes the YOLO export: a label file per entry (labels/<stem>.txt), one
// line per object, "<class index> <centre x> <centre y> <width> <height>"
// with the box of pixel_box() divided by the image size, six decimals
// each; classes.txt, the class names one a line in index order; and
// data.yaml, which names them for the trainers.
//
// A label file holds class indices, which are final only once every label
// is known (ExportClasses). Rather than writing each file with provisional
// numbers and rewriting every one at the end, or keeping every line in
// memory until then (some 40 bytes per object, 160 MB for 1,000,000
// entries of 4 objects), the writer spools the lines, with provisional
// numbers, behind the stem they belong to, and finish() hands out each
// file, final, from the spool: every label file is written once, at the
// end, which is also when an export that appears whole must write them.
// The spool takes about 40 bytes per object and twice the stem's length
// per entry; what the writer holds in memory is one file and the classes.
class YoloWriter {
 public:
  // `spool` is empty and must outlive the writer.
  YoloWriter(ExportSpool& spool, ExportClasses classes);

  // Adds the label file of `entry`. An entry without objects (a background
  // image, kept by --keep-empty) adds nothing: its label file is empty
  // whatever the classes, so the caller writes it as it comes, and
  // finish() hands on none for it.
  //
  // Fails (kBadContent, naming entry.annotation_path) when its width or
  // height is 0 ("no usable size for the export: ..."), when an object's
  // label holds a line feed or carriage return, which classes.txt cannot
  // hold, or when the class list is given and a label is not in it ("kept
  // object <n>: label '<label>' ..."): nothing of the entry is then written
  // and the classes are as they were. A failure of the spool leaves the
  // export incomplete: the caller discards it.
  Status add(const ExportEntry& entry);

  // Once every entry is in: hands each of the first `files` label files
  // (all, by default), in the order the entries were added, to `file` as
  // its stem and its whole text; the spool is read no further than that.
  // Stops at the first failure of `file` or of reading the spool back and
  // returns it; fails (kBadContent) when the spool does not read back as
  // this writer wrote it.
  using LabelFile =
      std::function<Status(std::string_view stem, std::string_view text)>;
  Status finish(const LabelFile& file, uint64_t files = UINT64_MAX);

  // Appends one line of a label file: `object` as class `index` in an
  // image of `width` by `height`, as add() and finish() write it.
  static void append_label_line(const ExportObject& object, uint32_t index,
                                double width, double height, std::string* out);

  // Once every entry is in: the text of classes.txt.
  std::string classes_text() const;
  // The lists of image paths the trainers are given, as file names in the
  // export's root: train, val and test, "" where there is none.
  struct Splits {
    std::string train;
    std::string val;
    std::string test;
  };

  // Once every entry is in: the text of data.yaml for the export in
  // `root`: the dataset's path, train and val (the lists of `splits`,
  // relative to the path; val the train list where there is none of its
  // own), test where `splits` has one, nc and names. Strings are written
  // as YAML's double-quoted scalars, with the escapes of JSON.
  std::string data_yaml(std::string_view root, const Splits& splits) const;

  // Once every entry is in: the text of Darknet's .data file for the export
  // in `root`: classes, train, valid (as data.yaml's val) and names
  // (classes.txt), each path absolute, and backup.
  std::string darknet_data(std::string_view root, const Splits& splits) const;

 private:
  ExportSpool& spool_;
  ExportClasses classes_;
  std::vector<uint32_t> provisional_;  // one entry's class numbers
  std::string spool_text_;             // one entry's spool record
};

}  // namespace annosift
