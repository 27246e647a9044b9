#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "fs/disk.h"
#include "yolo/data_yaml.h"

namespace annosift {

// One split of a YOLO dataset: its image folder and the folder of its
// label files, both relative to the dataset's root.
struct YoloSplit {
  std::string name;  // "train", "val" or "test"
  std::string images;
  std::string labels;

  bool operator==(const YoloSplit&) const = default;
};

// The splits data.yaml names, in the order train, val, test, each place of
// a list in its order; a folder named by two splits is the first's.
//   - A relative place is taken from the root (the folder of data.yaml), or
//     from `path` where that names a folder inside the root; one that is
//     not there and starts with "../" (as Roboflow's exports write them)
//     is taken without it.
//   - An absolute place must lie inside `root` (absolute, as given).
//   - The labels of an image folder are in the folder of the same path
//     with its last "images" part made "labels" (images/train:
//     labels/train; train/images: train/labels).
// Fails (kRefused naming the data.yaml file) for a place that is no folder
// ("val: valid/images: no such folder"), lies outside the root, is a list
// of images (a .txt file, not read), or has no "images" part.
Status yolo_splits(Disk& disk, const std::string& root,
                   const std::string& yaml_file, const DataYaml& yaml,
                   std::vector<YoloSplit>* splits);

}  // namespace annosift
