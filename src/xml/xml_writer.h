#pragma once

#include <string>

#include "base/status.h"
#include "xml/xml_tree.h"

namespace annosift {

// Appends the serialised document to `*out`: the root element with its
// attributes, text and descendants (each followed by its tail), in document
// order, as US-ASCII. There is no XML declaration, nothing before the root's
// start tag and nothing after its end tag (the root's tail is not written).
//
// Every character outside US-ASCII in text, tails and attribute values is
// written as one decimal character reference per code point ("&#233;").
// Text escapes '&', '<', '>' and carriage return ("&#13;"); attribute values
// are double-quoted and escape '&', '<', '>', '"', line feed ("&#10;"),
// carriage return ("&#13;") and tab ("&#9;"), so everything reads back
// unchanged. An element with no text and no children is written "<tag />".
//
// Fails (kBadContent, naming `path`) when an element or attribute name holds
// a character outside US-ASCII, which no character reference can express;
// `*out` is then left as it was, without any part of the document. The
// walk is iterative, so any depth of nesting is written.
Status write_xml(const Document& doc, const std::string& path,
                 std::string* out);

}  // namespace annosift
