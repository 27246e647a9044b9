/*
 * Accepts a declared size that equals the image's stored or shown dimensions, and otherwise, if
 * asked, records an edit to the stored ones.
 */
#include "annotation/declared_size.h"

namespace annosift {

DeclaredSize check_declared_size(const SampleSize& declared,
                                 const StoredAndShown& image, bool fix,
                                 EditList* edits) {
  DeclaredSize result;
  result.width = declared.width;
  result.height = declared.height;
  const ImageSize& size = declared.size;
  const bool stored = size.width == image.width && size.height == image.height;
  const bool shown =
      size.width == image.shown_width && size.height == image.shown_height;
  result.matches = stored || shown;
  // With 400x300 stored and 300x400 shown, declared 300x400 gives 300x400; declared 500x500
  // matches neither and gives 400x300.
  result.image =
      shown && !stored
          ? ImageSize{double(image.shown_width), double(image.shown_height)}
          : ImageSize{double(image.width), double(image.height)};
  if (result.matches || !fix) return result;
  // The result keeps the declared width and height and matches == false, so the mismatch stays
  // visible after the edit.
  edits->set_size(image.width, image.height,
                  image.channels > 0 ? image.channels : kDefaultDepth);
  result.fixed = true;
  return result;
}

}  // namespace annosift
