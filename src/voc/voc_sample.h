#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "dataset/dataset.h"
#include "sample/edits.h"
#include "sample/sample.h"
#include "xml/xml_tree.h"

namespace annosift {

// What the VOC reader keeps of the annotation it read last: the tree, and
// where each object's parts stand in it, for the writer to edit.
struct VocSource : SampleSource {
  struct ObjectIds {
    Document::Id object = Document::kNone;
    Document::Id name = Document::kNone;  // its first "name" child, if any
    Document::Id bounds[4] = {};          // xmin, ymin, xmax, ymax
  };
  Document tree;
  std::vector<ObjectIds> ids;  // per object read, as Sample::objects
};

// Reads the sample of `source->tree`, read from `path`, into `*sample`:
// every direct child of the root with tag "object", with the text of its
// first "name" child as its label, the four bounds of its "bndbox" and the
// texts of its "difficult" and "truncated" children; and size/width and
// size/height. Reading stops at the first object that lacks its bndbox or
// a bound, or whose bound is not a number, and sets sample->unreadable
// ("object <n>: no bndbox", "object <n>: bndbox has no <bound>", "object
// <n>: <bound>: not a number: '<text>'", n counting from 1 among the
// root's objects). Sets the path; the stem, the image, the findings and
// the frame are the caller's.
void read_voc_sample(const std::string& path, VocSource* source,
                     Sample* sample);

// Applies `edits`, made for the sample read_voc_sample() read from
// `*source`, to its tree: a removed object goes with its content and its
// tail, a renamed one's name text and a moved bound's text (whole_text())
// are replaced, and a set size is written into size/width and size/height,
// those missing made after the size's other children (a missing size
// element is added as the root's last child, with width, height and
// depth). Nothing else of the tree changes.
void apply_voc_edits(const EditList& edits, VocSource* source);

}  // namespace annosift
