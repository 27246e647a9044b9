#pragma once

#include <string>
#include <string_view>

#include "picture/run_picture.h"

namespace annosift {

// The run's page: one self-contained HTML document, readable without
// script, style sheet, font or anything else from elsewhere. It holds the
// error that ended the run (if any), the entries per outcome, the table of
// objects per label as --stats gives it, the distributions as inline SVG
// bar charts (kept and removed in two colours), one gallery per removal
// reason and per kind of change (each entry its image with every box drawn
// over it) and the skipped entries.
//
// Images are linked, never embedded: each by `image_prefix` followed by
// the entry's image path, percent-encoded as a relative URL; the prefix is
// "" or ends in '/' (e.g. "../voc/"). A run passes "": its entries' paths
// are already relative to the page's directory (PictureFollower).
//
// The page grows with the number of labels only: the galleries and the
// list of skipped entries are capped, the bins fixed.
std::string render_page(const RunPicture& picture,
                        std::string_view image_prefix);

// `text` with &, <, >, " and ' as character references: fit for text and
// for attribute values.
std::string escape_html(std::string_view text);

// `prefix` + `image` as a relative URL: every byte but letters, digits,
// "-._~" and '/' percent-encoded.
std::string image_href(std::string_view prefix, std::string_view image);

}  // namespace annosift
