#pragma once

#include <string>
#include <string_view>

#include "picture/run_picture.h"

namespace annosift {

// The run's page: one self-contained HTML document, readable without
// script, style sheet, font or anything else from elsewhere. It holds where
// and how the run ran (RunContext), the error that ended the run (if any),
// the entries per outcome, the table of objects per label as --stats gives
// it, the distributions as inline SVG bar charts (kept and removed in two
// colours), one gallery per removal reason and per kind of change and a
// sample of the entries kept as they were (each entry its image with every
// box drawn over it, and its objects listed), the groups of duplicate
// images side by side, the plain sections added (PageSection) and the
// skipped entries.
//
// Images are linked, never embedded: each by the entry's image path,
// percent-encoded as a relative URL, which the run makes relative to the
// page's directory (PictureFollower). Under each image lies the notice
// "image not found", which the image hides once it is loaded.
//
// The page grows with the number of labels only: the galleries, the
// groups and the list of skipped entries are capped, the bins fixed.
std::string render_page(const RunPicture& picture);

// `text` with &, <, >, " and ' as character references: fit for text and
// for attribute values.
std::string escape_html(std::string_view text);

// `image` as a relative URL: every byte but letters, digits, "-._~" and
// '/' percent-encoded.
std::string image_href(std::string_view image);

}  // namespace annosift
