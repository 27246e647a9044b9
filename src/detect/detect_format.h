#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "fs/disk.h"

namespace annosift {

enum class DatasetFormat { voc, yolo, coco };

// "voc", "yolo", "coco".
std::string_view format_name(DatasetFormat format);

// The format and layout found at a dataset's root.
struct DatasetLayout {
  DatasetFormat format = DatasetFormat::voc;
  // How the layout was found, for the first line of the run's stderr and
  // the report: "VOC: Annotations/ and JPEGImages/", "YOLO: data.yaml",
  // "YOLO: images/, labels/ and classes.txt", "COCO:
  // annotations/instances_val2017.json with val2017/".
  std::string found;
  // COCO: the instances file and the image folder, relative to the root.
  std::string coco_file;
  std::string image_dir;
  // YOLO: the data.yaml (or data.yml) that names the splits; "" for the
  // layout of images/, labels/ and classes.txt.
  std::string yaml_file;
};

// The words of layout.found after its format's name: "images/, labels/
// and classes.txt" of "YOLO: images/, labels/ and classes.txt".
std::string layout_words(const DatasetLayout& layout);

// Finds the layout of the dataset at `root`, looking for each format's:
//   VOC:  directories Annotations/ and JPEGImages/;
//   YOLO: data.yaml (or data.yml) that names at least one of train, val
//         and test, and names; or directories images/ and labels/ with
//         classes.txt;
//   COCO: `coco_file` when given (relative to the root, or absolute);
//         otherwise one JSON file at the root or in annotations/ whose
//         first mebibyte holds the key "images", with its image folder:
//         images/, or the directory named after the file's last part
//         (instances_val2017.json: val2017/), at the root.
// With `format` given only that format's layout is looked for.
//
// Fails (kRefused naming `root`) when no layout is found, saying what was
// looked for and what the root holds; when layouts of two formats or two
// instances files are found, naming them and asking for --format or
// --coco; and when `root` cannot be listed (kIoError). Reads nothing
// beyond the root's listing, annotations/'s, data.yaml and the first
// mebibyte of each JSON file; creates nothing.
Status detect_layout(Disk& disk, const std::string& root,
                     std::optional<DatasetFormat> format,
                     const std::string& coco_file, DatasetLayout* layout);

}  // namespace annosift
