/*
 * Renders a Document as one string by walking it depth first. The start of an element is written
 * on the way down, its tail and its parent's ')' on the way up; parent and sibling links take the
 * place of a stack. An empty document gives an empty string.
 */
#include "testing/tree_picture.h"

namespace annosift {

using Id = Document::Id;

namespace {

void describe_start(const Document& doc, Id id, std::string* out) {
  const Document::Element& e = doc.element(id);
  if (e.namespaced) out->push_back('*');
  out->append(doc.tag(id));
  if (e.attribute_count > 0) {
    out->push_back('[');
    for (uint32_t k = 0; k < e.attribute_count; ++k) {
      if (k > 0) out->push_back(' ');
      const Document::Attribute& a = doc.attribute(id, k);
      out->append(doc.str(a.name)).append("=\"").append(doc.str(a.value));
      out->push_back('"');
    }
    out->push_back(']');
  }
  if (!doc.text(id).empty()) out->append("\"").append(doc.text(id)) += '"';
}

}  // namespace

std::string describe_tree(const Document& doc) {
  std::string out;
  const Id root = doc.root();
  if (root == Document::kNone) return out;
  Id id = root;
  for (;;) {
    describe_start(doc, id, &out);
    if (doc.element(id).first_child != Document::kNone) {
      out.push_back('(');
      id = doc.element(id).first_child;
      continue;
    }
    // Climbs from a finished element until one has a next sibling: in a(b c) the space follows b
    // and the ')' follows c.
    for (;;) {
      if (!doc.tail(id).empty()) out.append("~\"").append(doc.tail(id)) += '"';
      if (id == root) return out;
      if (doc.element(id).next_sibling != Document::kNone) {
        out.push_back(' ');
        id = doc.element(id).next_sibling;
        break;
      }
      id = doc.element(id).parent;
      out.push_back(')');
    }
  }
}

}  // namespace annosift
