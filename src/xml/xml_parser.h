#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"
#include "fs/disk.h"
#include "xml/xml_tree.h"

namespace annosift {

// Reads and parses the XML file at `path` into `*doc` (which is cleared
// first). The file is read in chunks through `disk` and fed to a
// namespace-aware expat parser; it must be a regular file.
//
// Entity and character references are resolved and CDATA sections become
// text. External entities and external DTDs are never loaded: a reference
// to an external or undeclared entity is an error ("undefined entity").
// Entity amplification beyond expat's protection limit is an error.
//
// Fails with kIoError when the file cannot be opened or read or memory runs
// out ("out of memory", errno ENOMEM, no position), with
// kRefused ("not a regular file") for a directory, FIFO, device, ..., and
// with kBadContent and the line and column (both from 1) when it is not a
// well-formed document. On failure `*doc` holds what was built up to the
// error (nothing when the file could not be opened), its open elements
// unclosed: fit only to be cleared or parsed into again. The file is closed
// whatever happens.
//
// An annotation larger than kMaxAnnotationBytes fails at once (kBadContent,
// "annotation larger than 64 MiB"), by the size fstat gives it before a
// byte is read, and also while it is read, should it grow meanwhile. One
// that changes while it is read (its size or change time differ before and
// after) fails with kRefused, "changed while it was being read": the tree
// could hold parts of two versions of it.
Status parse_xml_file(Disk& disk, const std::string& path, Document* doc);

// The largest annotation read: 64 MiB. A real VOC annotation holds a few
// kilobytes (one of 10,000 objects, far beyond any real one, some 2 MiB),
// while the tree of a file of several gigabytes would take as much memory
// again and fail only after minutes; the limit answers such a file at once.
constexpr uint64_t kMaxAnnotationBytes = uint64_t{64} << 20;

// parse_xml_file() with another limit in place of kMaxAnnotationBytes (a
// whole number of MiB, as the message names it), for tests.
Status parse_xml_file_limited(Disk& disk, const std::string& path,
                              Document* doc, uint64_t max_bytes);

// The same for a document held in memory; `path` only names it in errors,
// and failures are kBadContent only, but for memory running out. On failure
// `*doc` is left as parse_xml_file leaves it.
Status parse_xml_buffer(std::string_view data, const std::string& path,
                        Document* doc);

}  // namespace annosift
