// VOC boxes exported to COCO by the export's writer read back through the
// instances reader as the same boxes, and a box the VOC rules keep is
// kept; the file the writer of the cleaned dataset writes reads back
// with an independent parser as the reader read it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "coco/coco_file.h"
#include "export/coco_writer.h"
#include "testing/generated_entries.h"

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

TEST(CocoRoundTrip, VocBoxesReadBackAsTheyWereAndStayKept) {
  const std::vector<ExportEntry> entries =
      generated_kept_entries(500, 7, {"cat", "dog", "caf\xc3\xa9"});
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
