/*
 * Translates between the XML tree of a VOC annotation and a Sample. Reading fills sample->objects
 * and source->ids in step, so an index means the same object in both. Edits name objects by that
 * index and reach their elements through the saved ids, so the tree must not be parsed into again
 * between reading and applying.
 */
#include "voc/voc_sample.h"

#include <optional>
#include <string_view>

#include "sample/coordinate.h"

namespace annosift {
namespace {

// The order is shared by SampleObject::box, box_texts, ObjectIds::bounds and the bits of
// Edit::moved, so index k is the same bound in all of them.
constexpr const char* kBoundTags[4] = {"xmin", "ymin", "xmax", "ymax"};

std::string object_prefix(size_t n) {
  return "object " + std::to_string(n) + ": ";
}

// A missing child gives nullopt, an empty one "". `parent` may be kNone, which lets the caller ask
// for the children of a size element that is not there.
std::optional<std::string> text_of(const Document& tree, Document::Id parent,
                                   std::string_view tag) {
  if (parent == Document::kNone) return std::nullopt;
  const Document::Id element = tree.find(parent, tag);
  if (element == Document::kNone) return std::nullopt;
  return std::string(tree.text(element));
}

// Reads object `obj`, number `n`, into `*out` and its parts' ids into
// `*ids`; fails as read_voc_sample() says.
Status read_object(const Document& tree, Document::Id obj, size_t n,
                   const std::string& path, SampleObject* out,
                   VocSource::ObjectIds* ids) {
  ids->object = obj;
  const Document::Id box = tree.find(obj, "bndbox");
  if (box == Document::kNone) {
    return Status::BadContent(path, object_prefix(n) + "no bndbox");
  }
  for (int k = 0; k < 4; ++k) {
    const Document::Id coord = tree.find(box, kBoundTags[k]);
    if (coord == Document::kNone) {
      return Status::BadContent(
          path, object_prefix(n) + "bndbox has no " + kBoundTags[k]);
    }
    const std::string_view text = tree.text(coord);
    if (!parse_coordinate(text, &out->box[k])) {
      return Status::BadContent(path, object_prefix(n) + kBoundTags[k] +
                                          ": not a number: '" +
                                          std::string(text) + "'");
    }
    out->box_texts[k] = text;
    ids->bounds[k] = coord;
  }
  out->position = n;
  ids->name = tree.find(obj, "name");
  // The caller's Sample may be reused, so a label from an earlier object has to be cleared where
  // this one has no name.
  out->label.reset();
  if (ids->name != Document::kNone) out->label = tree.text(ids->name);
  out->difficult = text_of(tree, obj, "difficult");
  out->truncated = text_of(tree, obj, "truncated");
  return Status();
}

// Sets the text of `parent`'s child `tag`, adding the child where it is
// missing, after the others, indented as the first of them is.
void set_child(Document* tree, Document::Id parent, std::string_view tag,
               const std::string& text) {
  const Document::Id element = tree->find(parent, tag);
  if (element != Document::kNone) {
    tree->set_text(element, text);
    return;
  }
  // The parent's own text is what stands before its first child: for "<size>\n    <width>" it is
  // the line break and four blanks.
  const std::string indent(tree->text(parent));
  tree->append_child(parent, tag, text, indent);
}

void set_size(const Edit& edit, Document* tree) {
  const Document::Id root = tree->root();
  const Document::Id size = tree->find(root, "size");
  const std::string width = std::to_string(edit.width);
  const std::string height = std::to_string(edit.height);
  // The depth is written only along with a new size element; an existing one keeps its depth, or
  // its lack of one.
  if (size == Document::kNone) {
    const std::string indent(tree->text(root));
    const Document::Id added = tree->append_child(root, "size", "", indent);
    tree->append_child(added, "width", width, "");
    tree->append_child(added, "height", height, "");
    tree->append_child(added, "depth", std::to_string(edit.depth), "");
  } else {
    set_child(tree, size, "width", width);
    set_child(tree, size, "height", height);
  }
}

}  // namespace

void read_voc_sample(const std::string& path, VocSource* source,
                     Sample* sample) {
  const Document& tree = source->tree;
  const Document::Id root = tree.root();
  const std::vector<Document::Id> objects = tree.find_all(root, "object");
  // assign() resets every entry, so no id from a tree read earlier survives.
  source->ids.assign(objects.size(), VocSource::ObjectIds());
  sample->path = path;
  sample->objects.resize(objects.size());
  sample->unreadable = Status();
  for (size_t k = 0; k < objects.size(); ++k) {
    Status s = read_object(tree, objects[k], k + 1, path, &sample->objects[k],
                           &source->ids[k]);
    if (!s.ok()) {
      // Object k may be half filled, so it is cut off with those after it, in both lists alike; a
      // failure at k = 1 leaves just the first object.
      sample->objects.resize(k);
      source->ids.resize(k);
      sample->unreadable = std::move(s);
      break;
    }
  }
  // The declared size is read even when the loop stopped early.
  const Document::Id size = tree.find(root, "size");
  SampleSize& declared = sample->declared;
  declared.width = text_of(tree, size, "width");
  declared.height = text_of(tree, size, "height");
  declared.size = declared.width && declared.height
                      ? whole_size(*declared.width, *declared.height)
                      : ImageSize();
}

void apply_voc_edits(const EditList& edits, VocSource* source) {
  Document* tree = &source->tree;
  for (const Edit& edit : edits.edits) {
    switch (edit.kind) {
      case Edit::Kind::remove:
        // The list of ids is not shortened, so later indexes still hold: once object 1 is removed,
        // 2 still means the third object read.
        tree->remove(tree->root(), source->ids[edit.object].object);
        break;
      case Edit::Kind::set_bounds:
        for (int k = 0; k < 4; ++k) {
          // Bounds whose bit is clear keep the file's own text: a mask of 0b0101 rewrites xmin and
          // xmax only.
          if ((edit.moved & (1u << k)) == 0) continue;
          tree->set_text(source->ids[edit.object].bounds[k],
                         whole_text(edit.box[k]));
        }
        break;
      case Edit::Kind::rename:
        // A rename needs an object that had a name child, as no element is added here.
        tree->set_text(source->ids[edit.object].name, edit.label);
        break;
      case Edit::Kind::set_size:
        set_size(edit, tree);
        break;
    }
  }
}

}  // namespace annosift
