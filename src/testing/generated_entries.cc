/*
 * Builds export entries for tests, either spelled out by the caller or drawn at random from a
 * seed. The random ones are made by rejection: boxes are drawn within the image and tested with
 * the same measuring and shape functions that classify annotations, until enough have passed.
 */
#include "testing/generated_entries.h"

#include <algorithm>
#include <random>
#include <utility>

#include "annotation/classify.h"

namespace annosift {

namespace {

bool kept_by_the_rules(const ExportObject& o) {
  WholeExtent extent;
  std::string error;
  return measure_box(o.xmin, o.ymin, o.xmax, o.ymax, &extent, &error) &&
         extent.width >= 1 && extent.height >= 1 &&
         !is_extreme(extent, AspectLimit());
}

}  // namespace

ExportObject export_object(std::string label, double xmin, double ymin,
                           double xmax, double ymax,
                           std::optional<int> difficult,
                           std::optional<int> truncated) {
  return ExportObject{std::move(label), xmin,     ymin, xmax, ymax,
                      difficult,        truncated};
}

ExportEntry export_entry(std::string stem, uint64_t width, uint64_t height,
                         std::vector<ExportObject> objects) {
  return ExportEntry{"in/Annotations/" + stem + ".xml",
                     stem + ".jpg",
                     stem,
                     width,
                     height,
                     std::move(objects)};
}

std::vector<ExportEntry> generated_kept_entries(
    int count, uint64_t seed, const std::vector<std::string>& labels) {
  // All draws come from this one generator in program order, so adding, removing or reordering a
  // draw changes the entries that a seed gives.
  std::mt19937_64 rng(seed);
  std::vector<ExportEntry> entries;
  for (int k = 0; k < count; ++k) {
    ExportEntry entry;
    entry.stem = "img" + std::to_string(k);
    entry.file_name = entry.stem + ".jpg";
    entry.annotation_path = "Annotations/" + entry.stem + ".xml";
    entry.width = std::uniform_int_distribution<uint64_t>(20, 5000)(rng);
    entry.height = std::uniform_int_distribution<uint64_t>(20, 5000)(rng);
    const int objects = std::uniform_int_distribution<int>(1, 5)(rng);
    const auto bound = [&](uint64_t side) {
      double v = std::uniform_int_distribution<uint64_t>(1, side)(rng);
      // One in four bounds moves down by 0.25, 0.5 or 0.75: 10 with a remainder of 1 becomes 10 -
      // 0.25 * 2 = 9.5. The floor of 1.0 keeps a drawn 1 from falling below the first pixel.
      if (rng() % 4 == 0) v = std::max(1.0, v - 0.25 * (1 + rng() % 3));
      return v;
    };
    while (static_cast<int>(entry.objects.size()) < objects) {
      ExportObject o;
      // `labels` must not be empty, since its size is the divisor.
      o.label = labels[rng() % labels.size()];
      o.xmin = bound(entry.width);
      o.xmax = bound(entry.width);
      o.ymin = bound(entry.height);
      o.ymax = bound(entry.height);
      if (o.xmin > o.xmax) std::swap(o.xmin, o.xmax);
      if (o.ymin > o.ymax) std::swap(o.ymin, o.ymax);
      // A rejected box is dropped and drawn anew, so the object count chosen above is always
      // reached.
      if (kept_by_the_rules(o)) entry.objects.push_back(o);
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace annosift
