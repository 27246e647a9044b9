// Writes the page of a fixed sample run: picture_sample_page PAGE PREFIX,
// PREFIX as render_page() takes it. The entries are made up, with the same
// pseudo-random boxes on every run; the images they name are not written.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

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
                     const char* reason = "") {
  return {label, PictureObject::Box{xmin, ymin, xmax, ymax}, state, reason};
}

// Entries of 1 to 4 objects on images of 320 x 240, about one box in ten
// removed for its shape and one in twenty for no width.
PictureEntry made_up_entry(int i, Numbers& numbers) {
  static const char* const kLabels[] = {"car", "cat", "dog", "person"};
  char image[40];
  std::snprintf(image, sizeof image, "JPEGImages/%06d.jpg", i);
  PictureEntry entry{
      EntryOutcome::copied, image, PictureSize{320, 240}, {}, ""};
  const int objects = 1 + static_cast<int>(numbers.next(4));
  for (int j = 0; j < objects; ++j) {
    const char* label = kLabels[static_cast<int>(numbers.next(4))];
    const double x = numbers.next(200), y = numbers.next(150);
    const double kind = numbers.next(100) / 100;
    if (kind < 0.05) {
      entry.objects.push_back(
          object(label, x, y, x, y + 40, State::removed, "invalid"));
    } else if (kind < 0.15) {
      entry.objects.push_back(object(label, x, y, x + 110, y + 3,
                                     State::removed, "extreme_aspect"));
    } else if (kind < 0.2) {
      entry.objects.push_back(
          object(label, x, y, 320, y + 60, State::changed, "clipped"));
    } else {
      entry.objects.push_back(object(label, x, y, x + 10 + numbers.next(110),
                                     y + 10 + numbers.next(90)));
    }
  }
  bool kept = false;
  for (const auto& o : entry.objects) kept |= o.state != State::removed;
  if (!kept) entry.outcome = EntryOutcome::all_labels_removed;
  return entry;
}

RunPicture sample_run() {
  RunPicture picture;
  Numbers numbers;
  for (int i = 1; i <= 300; ++i) {
    if (i % 50 == 0) {
      picture.add({EntryOutcome::image_missing, "", std::nullopt, {}, ""});
    } else if (i % 97 == 0) {
      char image[40];
      std::snprintf(image, sizeof image, "JPEGImages/%06d.jpg", i);
      picture.add({EntryOutcome::annotation_unusable,
                   image,
                   std::nullopt,
                   {},
                   "Annotations/x.xml:3:1: mismatched tag"});
    } else {
      PictureEntry entry = made_up_entry(i, numbers);
      // A label that would be a script, were it not escaped.
      if (i == 251) entry.objects[0].label = "<script>alert(1)</script>";
      picture.add(entry);
    }
  }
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
  page << annosift::render_page(annosift::sample_run(), argv[2]);
  page.close();
  if (!page) {
    std::cerr << "picture_sample_page: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
