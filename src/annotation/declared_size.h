#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "annotation/rules.h"
#include "xml/xml_tree.h"

namespace annosift {

// The size an annotation declares in size/width and size/height, held
// against the size its image stores.
struct DeclaredSize {
  // The texts as written, none where the element is missing.
  std::optional<std::string> width;
  std::optional<std::string> height;
  // Whether both are the whole numbers of the stored size, or of the size
  // as the image is shown (its EXIF orientation turning it a quarter).
  bool matches = false;
  bool fixed = false;  // the stored size was written into the tree
  // The size of the image the boxes are drawn on, for the rules: the shown
  // size when the declared one is that, otherwise the stored one.
  ImageSize image;
};

// The stored and shown sizes of an image in whole pixels (each >= 1).
struct StoredAndShown {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t shown_width = 0;
  uint32_t shown_height = 0;
  // Samples per pixel, 0 when not known: the depth of an added size.
  int channels = 0;
};

// The depth of an added size where the image's channels are not known:
// VOC's images are colour.
inline constexpr int kDefaultDepth = 3;

// Compares the declared size of `*tree` (read as annotation_size() reads
// it: whole numbers >= 1, surrounding white space allowed) with `image`.
// With `fix`, and when it does not match, writes the stored width and
// height into size/width and size/height, making those that are missing
// (a missing size element is added as the root's last child, with width,
// height and depth: image.channels, or kDefaultDepth when 0); nothing else of
// the tree changes. Views of the tree's strings taken before are then no longer
// valid.
DeclaredSize check_declared_size(Document* tree, const StoredAndShown& image,
                                 bool fix);

}  // namespace annosift
