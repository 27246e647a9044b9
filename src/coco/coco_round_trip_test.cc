// VOC boxes exported to COCO by the export's writer read back through the
// instances reader as the same boxes, and a box the VOC rules keep is
// kept; the file the writer of the cleaned dataset writes reads back
// with an independent parser as the reader read it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "annotation/classify.h"
#include "coco/coco_file.h"
#include "export/coco_writer.h"

namespace annosift {
namespace {

class StringSink : public ExportSink {
 public:
  Status write(std::string_view bytes) override {
    text.append(bytes);
    return Status();
  }
  std::string text;
};

ByteSource string_source(const std::string& text) {
  auto at = std::make_shared<size_t>(0);
  return [&text, at](char* buffer, size_t capacity, size_t* got) {
    *got = std::min(capacity, text.size() - *at);
    std::copy_n(text.data() + *at, *got, buffer);
    *at += *got;
    return Status();
  };
}

// Boxes the VOC rules keep, whole bounds or, one in four, fractional.
std::vector<ExportEntry> generated_entries(int count) {
  std::mt19937_64 rng(7);
  const std::vector<std::string> labels = {"cat", "dog", "caf\xc3\xa9"};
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
        if (rng() % 4 == 0) v = std::max(1.0, v - 0.5);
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

TEST(CocoRoundTrip, VocBoxesReadBackAsTheyWereAndStayKept) {
  const std::vector<ExportEntry> entries = generated_entries(500);
  StringSink file;
  StringSpool spool;
  CocoWriter writer(file, spool, ExportClasses());
  for (const ExportEntry& entry : entries) ASSERT_TRUE(writer.add(entry).ok());
  ASSERT_TRUE(writer.finish().ok());

  CocoFile coco;
  const Status s =
      read_coco_file(string_source(file.text), "annotations.json", &coco);
  ASSERT_TRUE(s.ok()) << s.ToString();
  judge_coco_file(&coco, RuleOptions());
  ASSERT_EQ(coco.images.size(), entries.size());
  size_t boxes = 0;
  for (size_t k = 0; k < entries.size(); ++k) {
    const ExportEntry& entry = entries[k];
    const CocoImage& image = coco.images[k];
    EXPECT_EQ(image.file_name, entry.file_name);
    EXPECT_EQ(image.size.width, entry.width);
    EXPECT_EQ(image.size.height, entry.height);
    ASSERT_EQ(coco.image_starts[k + 1] - coco.image_starts[k],
              entry.objects.size());
    for (size_t n = 0; n < entry.objects.size(); ++n) {
      const CocoAnnotation& a =
          coco.annotations[coco.by_image[coco.image_starts[k] + n]];
      const ExportObject& o = entry.objects[n];
      EXPECT_TRUE(a.kept()) << entry.stem;
      const auto category = std::find_if(
          coco.categories.begin(), coco.categories.end(),
          [&](const CocoCategory& c) { return c.id == a.category_id; });
      ASSERT_NE(category, coco.categories.end());
      EXPECT_EQ(category->name, o.label);
      // Back to VOC's bounds: the first pixel is 1-based. Exact for whole
      // bounds, and for these halves.
      EXPECT_EQ(a.box.x + 1, o.xmin);
      EXPECT_EQ(a.box.x + a.box.width, o.xmax);
      EXPECT_EQ(a.box.y + 1, o.ymin);
      EXPECT_EQ(a.box.y + a.box.height, o.ymax);
      ++boxes;
    }
  }
  EXPECT_GT(boxes, 1000u);

  // Cleaned with every box kept, the file is the export byte for byte;
  // with some removed, nlohmann-json reads what the reader kept.
  StringSink same;
  ASSERT_TRUE(write_cleaned_coco(coco, false, string_source(file.text),
                                 "annotations.json", same)
                  .ok());
  EXPECT_EQ(same.text, file.text);
  RuleOptions strict;
  strict.min_size = 400;
  judge_coco_file(&coco, strict);
  StringSink cleaned;
  ASSERT_TRUE(write_cleaned_coco(coco, false, string_source(file.text),
                                 "annotations.json", cleaned)
                  .ok());
  const nlohmann::json json = nlohmann::json::parse(cleaned.text);
  std::vector<int64_t> kept_ids;
  for (const CocoAnnotation& a : coco.annotations) {
    if (a.kept()) kept_ids.push_back(a.id);
  }
  std::vector<int64_t> read_ids;
  for (const auto& a : json["annotations"]) read_ids.push_back(a["id"]);
  EXPECT_EQ(read_ids, kept_ids);
  EXPECT_LT(kept_ids.size(), boxes);
  EXPECT_FALSE(kept_ids.empty());
  for (const auto& image : json["images"]) {
    EXPECT_TRUE(std::any_of(
        json["annotations"].begin(), json["annotations"].end(),
        [&](const auto& a) { return a["image_id"] == image["id"]; }))
        << image["file_name"];
  }
}

}  // namespace
}  // namespace annosift
