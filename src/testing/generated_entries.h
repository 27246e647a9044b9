#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/export_entry.h"

namespace annosift {

// An object of the export with the given label, bounds and flags.
ExportObject export_object(std::string label, double xmin, double ymin,
                           double xmax, double ymax,
                           std::optional<int> difficult = std::nullopt,
                           std::optional<int> truncated = std::nullopt);

// The entry of `stem` (in/Annotations/STEM.xml, STEM.jpg) with the given
// image size and objects.
ExportEntry export_entry(std::string stem, uint64_t width, uint64_t height,
                         std::vector<ExportObject> objects);

// `count` export entries of 20 to 5000 pixels a side, each with one to
// five objects the VOC rules keep (bounds within the image, a whole-pixel
// extent of at least 1, no extreme shape), labelled from `labels`: whole
// bounds or, one in four, a quarter, half or three quarters below one.
// The same `seed` gives the same entries.
std::vector<ExportEntry> generated_kept_entries(
    int count, uint64_t seed, const std::vector<std::string>& labels);

}  // namespace annosift
