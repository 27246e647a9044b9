// Microbenchmarks of the run's picture: the cost of feeding it one entry,
// and of rendering the page of a run of 1,000,000 entries.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "picture/html_page.h"
#include "picture/run_picture.h"

namespace annosift {
namespace {

using State = PictureObject::State;

// An entry of 3 objects, the i-th of a run where about one object in ten
// is removed and one in twenty changed, over 5 labels.
void make_entry(int i, PictureEntry* entry) {
  static const char* const kLabels[] = {"cat", "dog", "person", "car",
                                        "bicycle"};
  entry->image = "../voc/JPEGImages/" + std::to_string(i) + ".jpg";
  entry->size = PictureSize{500, 375};
  entry->objects.resize(3);
  for (int j = 0; j < 3; ++j) {
    PictureObject& object = entry->objects[j];
    const int k = i * 3 + j;
    object.label = kLabels[k % 5];
    object.box = PictureObject::Box{1.0 * (k % 300), 20, 40.0 + k % 400, 180};
    object.state = k % 10 == 3   ? State::removed
                   : k % 20 == 7 ? State::changed
                                 : State::kept;
    object.reason =
        k % 3 == 0 ? RemovalReason::invalid : RemovalReason::extreme_aspect;
    object.change = ChangeKind::clipped;
  }
}

// Entries made ahead, fed in turn, so that only feeding is timed.
void BM_FeedEntry(benchmark::State& state) {
  std::vector<PictureEntry> entries(1024);
  for (size_t i = 0; i < entries.size(); ++i) make_entry(i, &entries[i]);
  RunPicture picture;
  size_t i = 0;
  for (auto _ : state) {
    picture.add(entries[i++ % entries.size()]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FeedEntry);

void BM_RenderPageOfAMillionEntries(benchmark::State& state) {
  RunPicture picture;
  PictureEntry entry;
  for (int i = 0; i < 1000000; ++i) {
    make_entry(i, &entry);
    picture.add(entry);
  }
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string page = render_page(picture);
    bytes = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderPageOfAMillionEntries)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace annosift

BENCHMARK_MAIN();
