#pragma once

#include <string>
#include <string_view>

namespace annosift {

// The Pascal VOC layout of a dataset root: annotations in "Annotations",
// images in "JPEGImages"; an annotation pairs with the image of its stem.
inline constexpr const char kAnnotationsDir[] = "Annotations";
inline constexpr const char kImagesDir[] = "JPEGImages";
// The split lists: ImageSets/<dir>/<name>.txt, one stem first on each line.
inline constexpr const char kImageSetsDir[] = "ImageSets";
// The exports of the output root: COCO's file, YOLO's label files (one
// directory, labels/<stem>.txt), class names and dataset file.
inline constexpr const char kCocoFile[] = "annotations.json";
inline constexpr const char kLabelsDir[] = "labels";
inline constexpr const char kClassesFile[] = "classes.txt";
inline constexpr const char kYamlFile[] = "data.yaml";
// Beside them for the trainers: the link through which their image paths
// lead to labels/ (images -> JPEGImages), the lists of those paths, and
// Darknet's .data.
inline constexpr const char kImagesLink[] = "images";
inline constexpr const char kTrainList[] = "train.txt";
inline constexpr const char kValList[] = "val.txt";
inline constexpr const char kTestList[] = "test.txt";
inline constexpr const char kDarknetData[] = "yolo.data";

// The stem of a listed name: the name without its last extension. The
// extension starts at the last '.', unless that dot belongs to the run of
// dots the name starts with, so ".hidden" and "..x" are their own stems,
// "a.b.xml" gives "a.b" and "x." gives "x".
std::string_view split_stem(std::string_view name);

// The annotation's file name of one entry: "<stem>.xml".
std::string annotation_name(std::string_view stem);

}  // namespace annosift
