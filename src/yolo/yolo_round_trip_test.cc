// VOC boxes exported to YOLO by the export's writer read back through the
// label file reader as the same boxes, within six decimals, and a box the
// VOC rules keep is kept.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "annotation/classify.h"
#include "export/yolo_writer.h"
#include "yolo/label_file.h"

namespace annosift {
namespace {

// Boxes the VOC rules keep: bounds within the image, a whole-pixel extent
// of at least 1 and no extreme shape; whole bounds or, one in four,
// fractional ones.
std::vector<ExportEntry> generated_entries(int count) {
  std::mt19937_64 rng(20240601);
  const std::vector<std::string> labels = {"cat", "dog", "traffic light"};
  std::vector<ExportEntry> entries;
  for (int k = 0; k < count; ++k) {
    ExportEntry entry;
    entry.stem = "img" + std::to_string(k);
    entry.file_name = entry.stem + ".jpg";
    entry.annotation_path = "Annotations/" + entry.stem + ".xml";
    entry.width = std::uniform_int_distribution<uint64_t>(20, 5000)(rng);
    entry.height = std::uniform_int_distribution<uint64_t>(20, 5000)(rng);
    const int objects = std::uniform_int_distribution<int>(1, 5)(rng);
    while (static_cast<int>(entry.objects.size()) < objects) {
      const auto bound = [&](uint64_t side) {
        double v = std::uniform_int_distribution<uint64_t>(1, side)(rng);
        if (rng() % 4 == 0) v = std::max(1.0, v - 0.25 * (rng() % 4));
        return v;
      };
      ExportObject o;
      o.label = labels[rng() % labels.size()];
      o.xmin = bound(entry.width);
      o.xmax = bound(entry.width);
      o.ymin = bound(entry.height);
      o.ymax = bound(entry.height);
      if (o.xmin > o.xmax) std::swap(o.xmin, o.xmax);
      if (o.ymin > o.ymax) std::swap(o.ymin, o.ymax);
      WholeExtent extent;
      std::string error;
      if (!measure_box(o.xmin, o.ymin, o.xmax, o.ymax, &extent, &error) ||
          extent.width < 1 || extent.height < 1 ||
          is_extreme(extent, AspectLimit())) {
        continue;
      }
      entry.objects.push_back(o);
    }
    entries.push_back(entry);
  }
  return entries;
}

TEST(YoloRoundTrip, VocBoxesReadBackWithinSixDecimalsAndStayKept) {
  const std::vector<ExportEntry> entries = generated_entries(500);
  StringSpool spool;
  YoloWriter writer(spool, ExportClasses());
  for (const ExportEntry& entry : entries) ASSERT_TRUE(writer.add(entry).ok());
  std::vector<std::string> texts;
  ASSERT_TRUE(writer
                  .finish([&](std::string_view, std::string_view text) {
                    texts.emplace_back(text);
                    return Status();
                  })
                  .ok());
  ASSERT_EQ(texts.size(), entries.size());
  // The class names by index, from classes.txt.
  std::vector<std::string> names;
  const std::string classes = writer.classes_text();
  for (size_t at = 0; at < classes.size();) {
    const size_t feed = classes.find('\n', at);
    names.push_back(classes.substr(at, feed - at));
    at = feed + 1;
  }
  size_t boxes = 0;
  for (size_t k = 0; k < entries.size(); ++k) {
    const ExportEntry& entry = entries[k];
    std::vector<LabelLine> lines;
    ASSERT_TRUE(
        read_label_lines(texts[k], names.size(), entry.stem, &lines).ok());
    const ImageSize size{static_cast<double>(entry.width),
                         static_cast<double>(entry.height)};
    judge_label_lines(&lines, size, RuleOptions());
    ASSERT_EQ(lines.size(), entry.objects.size()) << entry.stem;
    for (size_t n = 0; n < lines.size(); ++n) {
      const LabelLine& line = lines[n];
      const ExportObject& o = entry.objects[n];
      EXPECT_TRUE(line.kept()) << entry.stem << " line " << line.number;
      EXPECT_FALSE(line.clipped);
      EXPECT_EQ(names[line.class_index], o.label);
      // Back to VOC's bounds: the first pixel is 1-based.
      const double W = size.width;
      const double H = size.height;
      const double cx = line.values[0], cy = line.values[1];
      const double w = line.values[2], h = line.values[3];
      // Centre and size each to within 5e-7 of the image's side.
      EXPECT_NEAR((cx - w / 2) * W + 1, o.xmin, 1e-6 * W);
      EXPECT_NEAR((cx + w / 2) * W, o.xmax, 1e-6 * W);
      EXPECT_NEAR((cy - h / 2) * H + 1, o.ymin, 1e-6 * H);
      EXPECT_NEAR((cy + h / 2) * H, o.ymax, 1e-6 * H);
      ++boxes;
    }
  }
  EXPECT_GT(boxes, 1000u);
}

}  // namespace
}  // namespace annosift
