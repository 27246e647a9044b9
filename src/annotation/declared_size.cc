/*
 * Compares the width and height an annotation declares with the stored and the shown size of its
 * image, and on request writes the stored size into the tree. The declared texts and the verdict
 * are taken before any edit, so the result describes the annotation as it was read. A missing size
 * element is built whole, while in an existing one just width and height are set.
 */
#include "annotation/declared_size.h"

#include <string_view>

namespace annosift {
namespace {

// Passing kNone as `parent` is allowed, so a missing size element yields no width and no height
// without a separate test.
std::optional<std::string> text_of(const Document& tree, Document::Id parent,
                                   std::string_view tag) {
  if (parent == Document::kNone) return std::nullopt;
  const Document::Id element = tree.find(parent, tag);
  if (element == Document::kNone) return std::nullopt;
  return std::string(tree.text(element));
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
  // Copied first, because adding the child may invalidate views of the tree's strings.
  const std::string indent(tree->text(parent));
  tree->append_child(parent, tag, text, indent);
}

}  // namespace

DeclaredSize check_declared_size(Document* tree, const StoredAndShown& image,
                                 bool fix) {
  DeclaredSize result;
  const Document::Id root = tree->root();
  const Document::Id size = tree->find(root, "size");
  result.width = text_of(*tree, size, "width");
  result.height = text_of(*tree, size, "height");
  const ImageSize declared = annotation_size(*tree);
  const bool stored =
      declared.width == image.width && declared.height == image.height;
  const bool shown = declared.width == image.shown_width &&
                     declared.height == image.shown_height;
  result.matches = stored || shown;
  // The stored size wins when both match. An image stored as 500 x 375 and shown as 375 x 500,
  // declared as 375 x 500, gives 375 x 500 here.
  result.image =
      shown && !stored
          ? ImageSize{double(image.shown_width), double(image.shown_height)}
          : ImageSize{double(image.width), double(image.height)};
  if (result.matches || !fix) return result;
  const std::string width = std::to_string(image.width);
  const std::string height = std::to_string(image.height);
  if (size == Document::kNone) {
    const std::string indent(tree->text(root));
    const Document::Id added = tree->append_child(root, "size", "", indent);
    tree->append_child(added, "width", width, "");
    tree->append_child(added, "height", height, "");
    const int depth = image.channels > 0 ? image.channels : kDefaultDepth;
    tree->append_child(added, "depth", std::to_string(depth), "");
  } else {
    set_child(tree, size, "width", width);
    set_child(tree, size, "height", height);
  }
  result.fixed = true;
  return result;
}

}  // namespace annosift
