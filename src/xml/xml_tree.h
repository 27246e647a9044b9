#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace annosift {

// An XML document as a tree of elements. Every element keeps its tag, its
// attributes in document order, its text (the character data between its
// start tag and its first child or its end tag) and its tail (the character
// data after its end tag up to the next tag). Comments, processing
// instructions and declarations are not part of the tree.
//
// All strings live in one pool and all elements in one array, linked by
// index, so building, walking and freeing the tree never recurses, however
// deep it is, and a Document reused for the next file keeps its storage.
class Document {
 public:
  using Id = uint32_t;
  static constexpr Id kNone = UINT32_MAX;

  // A slice of the string pool.
  struct Span {
    size_t offset = 0;
    size_t size = 0;
  };
  // A namespace declaration is kept as an attribute named "xmlns" or
  // "xmlns:prefix", placed before the element's other attributes.
  struct Attribute {
    Span name;  // as written: "local" or "prefix:local"
    Span value;
  };
  struct Element {
    Span tag;                 // as written: "local" or "prefix:local"
    bool namespaced = false;  // the element is in an XML namespace
    uint32_t first_attribute = 0;
    uint32_t attribute_count = 0;
    Span text;
    Span tail;
    Id parent = kNone;
    Id first_child = kNone;
    Id last_child = kNone;
    Id prev_sibling = kNone;
    Id next_sibling = kNone;
  };

  // Empties the document; storage is kept for reuse, unless the last
  // document was large, in which case it is released.
  void clear();

  bool empty() const { return elements_.empty(); }
  Id root() const { return elements_.empty() ? kNone : 0; }
  const Element& element(Id id) const { return elements_[id]; }
  std::string_view str(Span span) const {
    return std::string_view(pool_).substr(span.offset, span.size);
  }
  std::string_view tag(Id id) const { return str(elements_[id].tag); }
  std::string_view text(Id id) const { return str(elements_[id].text); }
  std::string_view tail(Id id) const { return str(elements_[id].tail); }
  const Attribute& attribute(Id id, uint32_t k) const {
    return attributes_[elements_[id].first_attribute + k];
  }

  // True when `id` is an element outside any namespace whose tag is exactly
  // `tag` (case-sensitive).
  bool has_tag(Id id, std::string_view tag) const {
    return !elements_[id].namespaced && this->tag(id) == tag;
  }
  // The direct children of `parent` that have tag `tag`, in document order.
  // The list is a copy: later removals do not change it.
  std::vector<Id> find_all(Id parent, std::string_view tag) const;
  // The first direct child of `parent` with tag `tag`, or kNone.
  Id find(Id parent, std::string_view tag) const;
  // Detaches `child`, a direct child of `parent`, with its whole content and
  // its tail, in constant time. The element stays in storage but is no
  // longer reachable. Does nothing when `child` is not a child of `parent`.
  void remove(Id parent, Id child);
  // Replaces the text of `id` (not its children or its tail) with `text`.
  // Views of the document's strings taken before are no longer valid.
  void set_text(Id id, std::string_view text);
  // Appends a new element `tag` with `text` as the last child of `parent`,
  // with no attributes and no namespace. It takes over the tail of the
  // child that was last before (the white space before the parent's end
  // tag), which gets `tail` instead. Views of the document's strings taken
  // before are no longer valid.
  Id append_child(Id parent, std::string_view tag, std::string_view text,
                  std::string_view tail);

  // Building, in document order (used by the parser).
  //
  // Starts an element as the last child of the open element, or as the root
  // when none is open; it becomes the open element.
  Id open_element(std::string_view tag, bool namespaced);
  // Adds an attribute to the element just opened by open_element().
  void add_attribute(std::string_view name, std::string_view value);
  // Appends character data to the text of the open element, or to the tail
  // of the element last closed inside it.
  void add_character_data(std::string_view data);
  // Closes the open element; its parent becomes the open element.
  void close_element();

 private:
  Span append_to_pool(std::string_view s);

  std::string pool_;
  std::vector<Element> elements_;
  std::vector<Attribute> attributes_;
  Id open_ = kNone;         // innermost element not yet closed
  Id last_closed_ = kNone;  // element whose tail is being filled, if any
};

}  // namespace annosift
