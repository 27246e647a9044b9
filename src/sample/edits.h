#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/removal.h"
#include "sample/sample.h"

namespace annosift {

// One thing the rules did to a sample. `object` indexes Sample::objects as
// read (from 0).
struct Edit {
  enum class Kind {
    remove,      // drop the object, for `reason`
    set_bounds,  // move the bounds of bit k of `moved` to box[k]
    rename,      // give the object `label`
    set_size,    // declare `width` by `height` (and `depth` where added)
  };
  Kind kind = Kind::remove;
  size_t object = 0;
  RemovalReason reason = RemovalReason::invalid;
  unsigned moved = 0;
  Box box{};
  std::string label;
  uint64_t width = 0;
  uint64_t height = 0;
  int depth = 0;
};

// What the rules did to one sample, in the order they did it. A writer
// applies it to what it read (VOC: to the tree it kept, so that the rest
// of the file passes through unchanged); apply_edits() makes the cleaned
// sample that the followers and the exports take.
struct EditList {
  std::vector<Edit> edits;

  void remove(size_t object, RemovalReason reason);
  void set_bounds(size_t object, unsigned moved, const Box& box);
  void rename(size_t object, std::string label);
  void set_size(uint64_t width, uint64_t height, int depth);

  bool empty() const { return edits.empty(); }
  void clear() { edits.clear(); }
};

// Applies `edits` to `*sample`, read as the edits say: renamed objects
// take their label, moved bounds their value and text (whole_text()), a
// set size becomes the declared one, and the removed objects go; the rest
// keep their order and their positions as read.
void apply_edits(const EditList& edits, Sample* sample);

}  // namespace annosift
