// Writes the page of a fixed sample run: picture_sample_page PAGE PREFIX,
// PREFIX leading every image path ("" or ending in '/', e.g. "../voc/").
// The entries are made up, with the same pseudo-random boxes on every run;
// the images they name are not written.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/html_page.h"
#include "picture/run_picture.h"

namespace annosift {
namespace {

using State = PictureObject::State;

class Numbers {
 public:
  // A whole number in [0, n).
  double next(double n) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return std::floor(static_cast<double>(state_ >> 11) / 9007199254740992.0 *
                      n);
  }

 private:
  uint64_t state_ = 1;
};

PictureObject object(const char* label, double xmin, double ymin, double xmax,
                     double ymax, State state = State::kept,
                     RemovalReason reason = RemovalReason::invalid) {
  PictureObject o;
  o.label = label;
  o.box = PictureObject::Box{xmin, ymin, xmax, ymax};
  o.state = state;
  o.reason = reason;
  return o;
}

std::string image_of(std::string_view prefix, int i) {
  char name[40];
  std::snprintf(name, sizeof name, "JPEGImages/%06d.jpg", i);
  return std::string(prefix) + name;
}

// Entries of 1 to 4 objects on images of 320 x 240, about one box in ten
// removed for its shape and one in twenty for no width; every 7th entry
// declares no size.
PictureEntry made_up_entry(std::string_view prefix, int i, Numbers& numbers) {
  static const char* const kLabels[] = {"car", "cat", "dog", "person"};
  PictureEntry entry;
  entry.image = image_of(prefix, i);
  entry.source = entry.image;
  if (i % 7 != 0) entry.size = PictureSize{320, 240};
  const int objects = 1 + static_cast<int>(numbers.next(4));
  for (int j = 0; j < objects; ++j) {
    const char* label = kLabels[static_cast<int>(numbers.next(4))];
    const double x = numbers.next(200), y = numbers.next(150);
    const double kind = numbers.next(100) / 100;
    if (kind < 0.05) {
      entry.objects.push_back(object(label, x, y, x, y + 40, State::removed,
                                     RemovalReason::invalid));
    } else if (kind < 0.15) {
      entry.objects.push_back(object(label, x, y, x + 110, y + 3,
                                     State::removed,
                                     RemovalReason::extreme_aspect));
    } else if (kind < 0.2) {
      entry.objects.push_back(object(label, x, y, 320, y + 60, State::changed));
      entry.objects.back().change = ChangeKind::clipped;
    } else if (kind < 0.23 && j > 0 && entry.objects[0].state == State::kept) {
      // A duplicate of the first box, shifted by a pixel.
      PictureObject copy = entry.objects[0];
      copy.box->xmin += 1;
      copy.box->xmax += 1;
      copy.state = State::removed;
      copy.reason = RemovalReason::duplicate;
      copy.duplicate_of = 1;
      copy.overlap = 0.95;
      entry.objects.push_back(copy);
    } else {
      entry.objects.push_back(object(label, x, y, x + 10 + numbers.next(110),
                                     y + 10 + numbers.next(90)));
    }
  }
  bool kept = false;
  for (size_t k = 0; k < entry.objects.size(); ++k) {
    entry.objects[k].position = k + 1;
    kept |= entry.objects[k].state != State::removed;
  }
  if (!kept) entry.outcome = EntryOutcome::all_labels_removed;
  return entry;
}

// Two groups of duplicate images: exact copies whose labels differ, and
// near copies of which one leaks from test into train.
std::vector<PictureGroup> sample_groups(std::string_view prefix) {
  PictureGroup exact;
  exact.labels_differ = true;
  for (int i : {3, 103}) {
    exact.images.push_back({image_of(prefix, i), image_of("", i).substr(11),
                            "train", false,
                            i == 3 ? "car, cat" : "car \u00d72"});
  }
  PictureGroup near;
  near.exact = false;
  near.distance = 5;
  near.images.push_back(
      {image_of(prefix, 5), "000005.jpg", "train", false, "dog"});
  near.images.push_back(
      {image_of(prefix, 205), "000205.jpg", "test", true, "dog"});
  near.images.push_back({image_of(prefix, 206), "000206.jpg", "", false, ""});
  return {exact, near};
}

RunPicture sample_run(std::string_view prefix) {
  RunPicture picture;
  picture.set_context({"/data/voc",
                       "/data/clean",
                       {"--html=run.html", "--dedupe", "--classes=a b"},
                       "2027-01-03 15:24:54 UTC",
                       "1.2.3"});
  Numbers numbers;
  for (int i = 1; i <= 300; ++i) {
    if (i % 50 == 0) {
      picture.add({EntryOutcome::image_missing, "", "", std::nullopt, {}, ""});
    } else if (i % 97 == 0) {
      picture.add({EntryOutcome::annotation_unusable,
                   image_of(prefix, i),
                   "",
                   std::nullopt,
                   {},
                   "Annotations/x.xml:3:1: mismatched tag"});
    } else {
      PictureEntry entry = made_up_entry(prefix, i, numbers);
      // A label that would be a script, were it not escaped.
      if (i == 251) entry.objects[0].label = "<script>alert(1)</script>";
      picture.add(entry);
    }
  }
  // The run reads the image's header; the sample knows its size.
  picture.fill_sizes([](const PictureEntry&) {
    return std::optional<PictureSize>(PictureSize{320, 240});
  });
  picture.set_groups(sample_groups(prefix));
  picture.add_section({"splits",
                       "Labels per split",
                       "A section added by a part of the run.",
                       {"label", "train", "test"},
                       {{"car", "40", "9"}, {"cat", "31", "8"}}});
  return picture;
}

}  // namespace
}  // namespace annosift

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: picture_sample_page PAGE PREFIX\n";
    return 2;
  }
  std::ofstream page(argv[1], std::ios::binary);
  page << annosift::render_page(annosift::sample_run(argv[2]));
  page.close();
  if (!page) {
    std::cerr << "picture_sample_page: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
