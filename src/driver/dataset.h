#pragma once

#include <string>
#include <string_view>

namespace annosift {

// The Pascal VOC layout of a dataset root: annotations in "Annotations",
// images in "JPEGImages"; an annotation pairs with the image of its stem.
inline constexpr const char kAnnotationsDir[] = "Annotations";
inline constexpr const char kImagesDir[] = "JPEGImages";

// The stem of a listed name: the name without its last extension. The
// extension starts at the last '.', unless that dot belongs to the run of
// dots the name starts with, so ".hidden" and "..x" are their own stems,
// "a.b.xml" gives "a.b" and "x." gives "x".
std::string_view split_stem(std::string_view name);

// The file names of one entry: "<stem>.xml" and "<stem>.jpg".
std::string annotation_name(std::string_view stem);
std::string image_name(std::string_view stem);

}  // namespace annosift
