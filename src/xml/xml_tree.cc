#include "xml/xml_tree.h"

namespace annosift {
namespace {

// Beyond these sizes a document's storage is released by clear() instead of
// kept, so one huge file costs memory only while it is processed.
constexpr size_t kLargePoolBytes = size_t{1} << 20;
constexpr size_t kLargeElementCount = size_t{1} << 16;

template <typename T>
void clear_or_release(T& storage, size_t limit) {
  if (storage.capacity() > limit) {
    T().swap(storage);
  } else {
    storage.clear();
  }
}

}  // namespace

void Document::clear() {
  clear_or_release(pool_, kLargePoolBytes);
  clear_or_release(elements_, kLargeElementCount);
  clear_or_release(attributes_, kLargeElementCount);
  open_ = kNone;
  last_closed_ = kNone;
}

std::vector<Document::Id> Document::find_all(Id parent,
                                             std::string_view tag) const {
  std::vector<Id> found;
  for (Id c = elements_[parent].first_child; c != kNone;
       c = elements_[c].next_sibling) {
    if (has_tag(c, tag)) found.push_back(c);
  }
  return found;
}

Document::Id Document::find(Id parent, std::string_view tag) const {
  for (Id c = elements_[parent].first_child; c != kNone;
       c = elements_[c].next_sibling) {
    if (has_tag(c, tag)) return c;
  }
  return kNone;
}

// Unlinks in constant time through the sibling links. A `child` that is not
// (or no longer) a child of `parent` is left alone.
void Document::remove(Id parent, Id child) {
  Element& c = elements_[child];
  if (c.parent != parent || parent == kNone) return;
  Element& p = elements_[parent];
  if (c.prev_sibling != kNone) {
    elements_[c.prev_sibling].next_sibling = c.next_sibling;
  } else {
    p.first_child = c.next_sibling;
  }
  if (c.next_sibling != kNone) {
    elements_[c.next_sibling].prev_sibling = c.prev_sibling;
  } else {
    p.last_child = c.prev_sibling;
  }
  c.parent = kNone;
  c.prev_sibling = kNone;
  c.next_sibling = kNone;
}

void Document::set_text(Id id, std::string_view text) {
  elements_[id].text = append_to_pool(text);
}

Document::Id Document::append_child(Id parent, std::string_view tag,
                                    std::string_view text,
                                    std::string_view tail) {
  const Id id = static_cast<Id>(elements_.size());
  Element e;
  e.tag = append_to_pool(tag);
  e.first_attribute = static_cast<uint32_t>(attributes_.size());
  e.text = append_to_pool(text);
  e.parent = parent;
  Element& p = elements_[parent];
  e.prev_sibling = p.last_child;
  if (p.last_child != kNone) {
    Element& last = elements_[p.last_child];
    e.tail = last.tail;
    last.tail = append_to_pool(tail);
    last.next_sibling = id;
  } else {
    p.first_child = id;
  }
  p.last_child = id;
  elements_.push_back(e);
  return id;
}

Document::Span Document::append_to_pool(std::string_view s) {
  Span span{pool_.size(), s.size()};
  pool_.append(s);
  return span;
}

Document::Id Document::open_element(std::string_view tag, bool namespaced) {
  const Id id = static_cast<Id>(elements_.size());
  Element e;
  e.tag = append_to_pool(tag);
  e.namespaced = namespaced;
  e.first_attribute = static_cast<uint32_t>(attributes_.size());
  e.parent = open_;
  if (open_ != kNone) {
    Element& p = elements_[open_];
    e.prev_sibling = p.last_child;
    if (p.last_child != kNone) {
      elements_[p.last_child].next_sibling = id;
    } else {
      p.first_child = id;
    }
    p.last_child = id;
  }
  elements_.push_back(e);
  open_ = id;
  last_closed_ = kNone;
  return id;
}

void Document::add_attribute(std::string_view name, std::string_view value) {
  if (open_ == kNone) return;
  Attribute a;
  a.name = append_to_pool(name);
  a.value = append_to_pool(value);
  attributes_.push_back(a);
  ++elements_[open_].attribute_count;
}

// The span being filled is normally the last thing in the pool, so new data
// simply extends it. Should anything have been appended after it, its content
// is first moved to the end of the pool so that the span stays contiguous.
void Document::add_character_data(std::string_view data) {
  Span* target = nullptr;
  if (last_closed_ != kNone) {
    target = &elements_[last_closed_].tail;
  } else if (open_ != kNone) {
    target = &elements_[open_].text;
  }
  if (target == nullptr || data.empty()) return;
  if (target->size == 0) {
    *target = append_to_pool(data);
    return;
  }
  if (target->offset + target->size != pool_.size()) {
    const size_t moved_to = pool_.size();
    pool_.append(pool_, target->offset, target->size);
    target->offset = moved_to;
  }
  pool_.append(data);
  target->size += data.size();
}

void Document::close_element() {
  if (open_ == kNone) return;
  last_closed_ = open_;
  open_ = elements_[open_].parent;
}

}  // namespace annosift
