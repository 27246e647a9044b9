// The cost of the COCO and YOLO writers per entry, to set beside that of a
// run (tens of microseconds an entry): a typical entry of 3 objects,
// through both writers into sinks in memory, and the spools read back at
// the end. Run: build-dir/src/export/export_bench. Here (RelWithDebInfo)
// both writers take about 2.5 microseconds an entry, and the spools about
// 140 (COCO) and 45 (YOLO) bytes an object.
#include <benchmark/benchmark.h>

#include "export/coco_writer.h"
#include "export/yolo_writer.h"

namespace annosift {
namespace {

// A sink that keeps only the count of its bytes, as a file would.
class CountingSink : public ExportSink {
 public:
  Status write(std::string_view bytes) override {
    size_ += bytes.size();
    return Status();
  }
  size_t size_ = 0;
};

ExportEntry typical_entry(uint64_t n) {
  ExportEntry e;
  e.stem = "2008_" + std::to_string(100000 + n);
  e.annotation_path = "in/Annotations/" + e.stem + ".xml";
  e.file_name = e.stem + ".jpg";
  e.width = 500;
  e.height = 375;
  const char* labels[] = {"person", "dog", "car", "bicycle", "chair"};
  for (uint64_t k = 0; k < 3; ++k) {
    const double x = static_cast<double>((n * 7 + k * 53) % 300) + 1;
    const double y = static_cast<double>((n * 11 + k * 31) % 200) + 1;
    e.objects.push_back(ExportObject{labels[(n + k) % 5], x, y, x + 120, y + 97,
                                     static_cast<int>(k % 2), 0});
  }
  return e;
}

void BM_CocoAndYoloPerEntry(benchmark::State& state) {
  const uint64_t entries = static_cast<uint64_t>(state.range(0));
  std::vector<ExportEntry> input;
  for (uint64_t n = 0; n < entries; ++n) input.push_back(typical_entry(n));
  size_t bytes = 0;
  for (auto _ : state) {
    CountingSink coco_file;
    StringSpool coco_spool;
    StringSpool yolo_spool;
    CocoWriter coco(coco_file, coco_spool, ExportClasses());
    YoloWriter yolo(yolo_spool, ExportClasses());
    for (const ExportEntry& e : input) {
      if (!coco.add(e).ok() || !yolo.add(e).ok()) state.SkipWithError("add");
    }
    size_t label_bytes = 0;
    if (!coco.finish().ok() ||
        !yolo.finish([&](std::string_view, std::string_view text) {
               label_bytes += text.size();
               return Status();
             })
             .ok()) {
      state.SkipWithError("finish");
    }
    bytes = coco_file.size_ + label_bytes;
    const double objects = static_cast<double>(3 * entries);
    state.counters["coco_spool_bytes_per_object"] =
        static_cast<double>(coco_spool.bytes().size()) / objects;
    state.counters["yolo_spool_bytes_per_object"] =
        static_cast<double>(yolo_spool.bytes().size()) / objects;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries));
  // Entries per nanosecond, inverted: nanoseconds per entry.
  state.counters["ns_per_entry"] = benchmark::Counter(
      static_cast<double>(state.iterations() * entries) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["output_bytes_per_entry"] =
      static_cast<double>(bytes) / static_cast<double>(entries);
}
BENCHMARK(BM_CocoAndYoloPerEntry)->Arg(10000);

}  // namespace
}  // namespace annosift

BENCHMARK_MAIN();
