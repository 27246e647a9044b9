// VOC boxes exported to YOLO by the export's writer read back through the
// label file reader as the same boxes, within six decimals, and a box the
// VOC rules keep is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/yolo_writer.h"
#include "testing/generated_entries.h"
#include "yolo/label_file.h"

namespace annosift {
namespace {

TEST(YoloRoundTrip, VocBoxesReadBackWithinSixDecimalsAndStayKept) {
  const std::vector<ExportEntry> entries =
      generated_kept_entries(500, 20240601, {"cat", "dog", "traffic light"});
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
