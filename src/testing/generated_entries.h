#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/export_entry.h"

namespace annosift {

// `count` export entries of 20 to 5000 pixels a side, each with one to
// five objects the VOC rules keep (bounds within the image, a whole-pixel
// extent of at least 1, no extreme shape), labelled from `labels`: whole
// bounds or, one in four, a quarter, half or three quarters below one.
// The same `seed` gives the same entries.
std::vector<ExportEntry> generated_kept_entries(
    int count, uint64_t seed, const std::vector<std::string>& labels);

}  // namespace annosift
