#pragma once

#include <string>

#include "xml/xml_tree.h"

namespace annosift {

// A compact picture of a tree, for tests to compare whole documents in one
// check: each element is [*]tag[attributes]"text"(children)~"tail", where
// '*' marks a namespaced element and empty parts are left out. Two documents
// with the same picture have the same tags, namespaces, attributes, texts
// and tails. Walks iteratively, so any depth is described.
std::string describe_tree(const Document& doc);

}  // namespace annosift
