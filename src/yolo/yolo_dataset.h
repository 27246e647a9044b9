#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset.h"
#include "fs/disk.h"
#include "yolo/label_file.h"

namespace annosift {

// What the YOLO reader keeps of the label file it read last: its text and
// lines, and for each object of the sample the line it was read from.
struct YoloSource : SampleSource {
  std::string text;
  std::vector<LabelLine> lines;
  std::vector<size_t> line_of;  // per object, an index into `lines`
  ImageSize size;               // the image's, the boxes were scaled by
};

// A YOLO dataset of one image folder and its label folder: the label files
// listed in `labels_dir`, each <stem>.txt, paired with the image
// <stem><ext> in `images_dir` for the first of `image_exts` under which
// something exists there; `names` are the classes by index. A label file
// without its image is an orphan (orphan_label). After the label files
// come the background images: those of `images_dir`, named <stem><ext>
// for one of `image_exts`, whose stem has no label file; each is listed
// as "/" and its name (no name in a directory holds a "/").
class YoloReader : public DatasetReader {
 public:
  YoloReader(Disk& disk, std::string labels_dir, std::string images_dir,
             std::vector<std::string> image_exts,
             std::vector<std::string> names);

  Status list(NameList* names) const override;
  std::string_view stem_of(std::string_view listed) const override;
  std::string pair_image(std::string_view stem) const override;
  std::optional<std::string_view> background_image(
      std::string_view listed) const override;
  EntryOutcome without_image() const override {
    return EntryOutcome::orphan_label;
  }
  std::string sample_path(std::string_view stem) const override;
  std::unique_ptr<SampleSource> new_source() const override;
  // Reads the label file whole (read_label_lines()) and the size of its
  // image from the image's header, and makes each box line an object in
  // pixels, converted as the exports convert out of the engine's boxes
  // (export/export_box.h), inverted: so a box exported and read back is
  // the box it was. An object's position is its line number; a line that
  // is no box becomes an object with its fault (malformed), so that the
  // rules remove it and the report names its line; blank and polygon lines
  // are no objects and stay as they are (polygons counted in
  // sample->unjudged). A file of no box and no polygon is a background
  // image's (sample->background). Fails (naming the label file)
  // when it is no regular file, is larger than 64 MiB, is not text, or
  // its image's size cannot be read; (naming the image) when the image is
  // no image of a known format.
  Status read(std::string_view stem, SampleSource* source,
              Sample* sample) const override;

 private:
  Disk& disk_;
  std::string labels_dir_;
  std::string images_dir_;
  std::vector<std::string> image_exts_;
  std::vector<std::string> names_;
};

// Reads `root`/classes.txt whole into `*text` and its names
// (read_class_names()) into `*names`. Fails naming the file when it is no
// regular file, larger than 64 MiB, or does not read.
Status read_yolo_classes(Disk& disk, const std::string& root, std::string* text,
                         std::vector<std::string>* names);

// Writes a cleaned label file: the lines kept byte for byte, a moved box
// written back normalised with six decimals (cleaned_label_text()), the
// removed ones left out. A label renamed to a name that is not among
// `names` cannot be written (kBadContent naming the file).
class YoloLabelWriter : public SampleWriter {
 public:
  explicit YoloLabelWriter(std::vector<std::string> names)
      : names_(std::move(names)) {}
  std::string file_name(std::string_view stem) const override;
  Status write(const Sample& cleaned, const EditList& edits,
               SampleSource* source, const std::string& path,
               std::string* bytes) const override;

 private:
  std::vector<std::string> names_;
};

}  // namespace annosift
