/*
 * Records changes to a sample as a list of edits and carries them out later in one pass. The
 * recording methods append one entry each and touch no sample; apply_edits() runs through the
 * entries in order, so of two edits to the same bound or label the later one wins. Object indices
 * are not checked and must be below the sample's object count.
 */
#include "sample/edits.h"

#include <algorithm>
#include <utility>

namespace annosift {

void EditList::remove(size_t object, RemovalReason reason) {
  Edit& e = edits.emplace_back();
  e.kind = Edit::Kind::remove;
  e.object = object;
  e.reason = reason;
}

void EditList::set_bounds(size_t object, unsigned moved, const Box& box) {
  Edit& e = edits.emplace_back();
  e.kind = Edit::Kind::set_bounds;
  e.object = object;
  e.moved = moved;
  e.box = box;
}

void EditList::rename(size_t object, std::string label) {
  Edit& e = edits.emplace_back();
  e.kind = Edit::Kind::rename;
  e.object = object;
  e.label = std::move(label);
}

void EditList::set_size(uint64_t width, uint64_t height, int depth) {
  Edit& e = edits.emplace_back();
  e.kind = Edit::Kind::set_size;
  e.width = width;
  e.height = height;
  e.depth = depth;
}

void apply_edits(const EditList& edits, Sample* sample) {
  std::vector<bool> removed(sample->objects.size(), false);
  for (const Edit& e : edits.edits) {
    switch (e.kind) {
      case Edit::Kind::remove:
        // Only marked here, since erasing at once would shift the indices that later edits use.
        removed[e.object] = true;
        break;
      case Edit::Kind::set_bounds: {
        SampleObject& object = sample->objects[e.object];
        for (int k = 0; k < 4; ++k) {
          if ((e.moved & (1u << k)) == 0) continue;
          object.box[k] = e.box[k];
          object.box_texts[k] = whole_text(e.box[k]);
        }
        break;
      }
      case Edit::Kind::rename:
        sample->objects[e.object].label = e.label;
        break;
      case Edit::Kind::set_size: {
        SampleSize& size = sample->declared;
        size.width = std::to_string(e.width);
        size.height = std::to_string(e.height);
        size.size = {double(e.width), double(e.height)};
        break;
      }
    }
  }
  // Closes the gaps in order: with object 1 of 3 removed, object 2 moves to slot 1 and the resize
  // drops slot 2.
  size_t kept = 0;
  for (size_t k = 0; k < sample->objects.size(); ++k) {
    if (removed[k]) continue;
    if (kept != k) sample->objects[kept] = std::move(sample->objects[k]);
    ++kept;
  }
  sample->objects.resize(kept);
}

}  // namespace annosift
