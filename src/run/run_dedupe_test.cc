// --dedupe-images through the run: which copy stays, what the others
// leave, and that a dropped copy is never placed, not even ahead of its
// turn.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fs/file_ops.h"
#include "fs/forwarding_disk.h"
#include "run/run.h"
#include "testing/captured_lines.h"
#include "testing/scratch_dir.h"

namespace annosift {
namespace {

// Reads a file of the duplicates test data by its bare name; the directory comes from a macro
// defined outside this code.
std::string testdata(const std::string& name) {
  return read_file(std::string(ANNOSIFT_DUPLICATES_TESTDATA) + "/" + name);
}

// A disk that records every name linked or renamed into place.
class PlacementsDisk : public ForwardingDisk {
 public:
  // Calls go on to the real disk after being noted, so the run's files really exist and the test
  // can list them afterwards.
  PlacementsDisk() : ForwardingDisk(RealDisk()) {}
  int LinkAt(int from_dir_fd, const char* from, int to_dir_fd, const char* to,
             int flags) override {
    // Noted before the call is made, so a link that fails counts as a placement too. The name is
    // kept as passed, relative to `to_dir_fd`, which is why the test looks for bare names such as
    // "c.jpg".
    record(to);
    return ForwardingDisk::LinkAt(from_dir_fd, from, to_dir_fd, to, flags);
  }
  int RenameAt(int from_dir_fd, const char* from, int to_dir_fd,
               const char* to) override {
    record(to);
    return ForwardingDisk::RenameAt(from_dir_fd, from, to_dir_fd, to);
  }
  // Returns a copy made under the lock, so the caller can search it without holding the mutex.
  std::set<std::string> placed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return placed_;
  }

 private:
  void record(const char* to) {
    std::lock_guard<std::mutex> lock(mutex_);
    placed_.insert(to);
  }
  // Guards `placed_`, since a run with workers may place files from several threads.
  std::mutex mutex_;
  std::set<std::string> placed_;
};

// 100 wide and 50 high, a ratio of 2, which the plain rules keep.
const char kBox[] =
    "<xmin>10</xmin><ymin>10</ymin><xmax>110</xmax><ymax>60</ymax>";
// No whole-pixel width: removed, which leaves its annotation without objects.
const char kInvalidBox[] =
    "<xmin>10</xmin><ymin>10</ymin><xmax>10</xmax><ymax>60</ymax>";

struct Entry {
  std::string stem;
  std::string image;  // from the test data
  // An entry names a box only when it is to lose its object; the others keep a valid one by
  // default.
  const char* box = kBox;
};

struct Case {
  std::string name;
  // Entry k is matched with `lines[k]`, so both lists need the same length and order.
  std::vector<Entry> entries;  // the stems in byte order, taken so (--sort)
  bool near = false;
  std::map<std::string, std::string>
      lists;  // ImageSets/Main, with --image-sets
  // The line of each entry, in order, the images copied, and the lists
  // carried over.
  std::vector<std::string> lines;
  // In byte order, because it is compared with a sorted listing of the output.
  std::vector<std::string> copied;
  std::map<std::string, std::string> lists_out;
};

// Writes the input of `c` at `in`.
void write_input(const Case& c, const std::string& in) {
  make_dirs_or_die(in + "/Annotations");
  make_dirs_or_die(in + "/JPEGImages");
  for (const Entry& e : c.entries) {
    write_file(in + "/Annotations/" + e.stem + ".xml",
               "<annotation><object><name>car</name><bndbox>" +
                   std::string(e.box) + "</bndbox></object></annotation>\n");
    write_file(in + "/JPEGImages/" + e.stem + ".jpg", testdata(e.image));
  }
  if (c.lists.empty()) return;
  make_dirs_or_die(in + "/ImageSets/Main");
  for (const auto& [name, text] : c.lists) {
    write_file(in + "/ImageSets/Main/" + name, text);
  }
}

// The parameter is the number of workers handed to run_job().
class DedupeImagesTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(DedupeImagesTest, KeepsOneImageOfEachGroupAndDropsTheOthers) {
  // Serves both as the expected message and as the mark by which the checks below find the dropped
  // entries.
  const std::string dropped = "image is a copy of another, will not copy.";
  // In the last case a, c and d share one picture. Without lists a would stay as the first, but c
  // is in train, so a and d are dropped, and val.txt and test.txt are still written, now empty.
  const Case cases[] = {
      {"the first of exact copies stays",
       {{"a", "hills.jpg"},
        {"b", "other.jpg"},
        {"c", "hills.jpg"},
        {"d", "hills.jpg"},
        {"e", "other.jpg"}},
       false,
       {},
       {"copied", "copied", dropped, dropped, dropped},
       {"a.jpg", "b.jpg"},
       {}},
      {"a first copy left without objects gives way to the next",
       {{"a", "hills.jpg", kInvalidBox},
        {"b", "hills.jpg"},
        {"c", "hills.jpg"}},
       false,
       {},
       {"all labels are removed, will not copy.", "copied", dropped},
       {"b.jpg"},
       {}},
      {"near copies are dropped only when near ones are looked for",
       {{"a", "hills.jpg"}, {"b", "hills_progressive.jpg"}},
       false,
       {},
       {"copied", "copied"},
       {"a.jpg", "b.jpg"},
       {}},
      {"the same picture re-encoded is a near copy",
       {{"a", "hills.jpg"}, {"b", "hills_progressive.jpg"}, {"c", "other.jpg"}},
       true,
       {},
       {"copied", dropped, "copied"},
       {"a.jpg", "c.jpg"},
       {}},
      {"the copy in train stays, and the others leave their lists",
       {{"a", "hills.jpg"},
        {"b", "other.jpg"},
        {"c", "hills.jpg"},
        {"d", "hills.jpg"}},
       false,
       {{"train.txt", "c\nb\n"}, {"val.txt", "a\n"}, {"test.txt", "d\n"}},
       {dropped, "copied", "copied", dropped},
       {"b.jpg", "c.jpg"},
       {{"train.txt", "c\nb\n"}, {"val.txt", ""}, {"test.txt", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string in = dir / "in", out = dir / "out";
    write_input(c, in);
    RunOptions options;
    // Without sorting, the order of entries would follow the directory listing, and neither the
    // first copy nor the line numbers would be fixed.
    options.sort = true;
    options.dedupe_images = true;
    options.image_sets = !c.lists.empty();
    // Left unset otherwise, in which case deduping looks for exact copies.
    if (c.near)
      options.find_duplicates =
          DuplicateSearch{DuplicateSearch::Kind::kNear, 8};
    CapturedLines lines;
    Reporter reporter(lines, false);
    PlacementsDisk disk;
    RunCounters counts;
    ASSERT_TRUE(
        run_job(disk, in, out, &reporter, GetParam(), options, &counts, nullptr)
            .ok());
    ASSERT_TRUE(reporter.Flush().ok());
    std::string expected_lines;
    for (size_t k = 0; k < c.lines.size(); k++) {
      // The real formatter builds the counter and padded stem with the outcome "copied"; that word
      // and its newline, 7 characters, are then cut off and the case's own message put in their
      // place.
      format_entry_line(k, c.lines.size(), c.entries[k].stem,
                        EntryOutcome::copied, &expected_lines);
      expected_lines.resize(expected_lines.size() - 7);  // "copied\n"
      expected_lines += c.lines[k] + "\n";
    }
    // Compares just the start of the output, as the summary follows the entry lines.
    EXPECT_EQ(lines.text().substr(0, expected_lines.size()), expected_lines);
    std::vector<std::string> images, annotations;
    ASSERT_TRUE(list_dir(RealDisk(), out + "/JPEGImages", &images).ok());
    ASSERT_TRUE(list_dir(RealDisk(), out + "/Annotations", &annotations).ok());
    // The listing's order is not relied on.
    std::sort(images.begin(), images.end());
    std::sort(annotations.begin(), annotations.end());
    EXPECT_EQ(images, c.copied);
    std::vector<std::string> stems;
    for (const std::string& image : c.copied) {
      // "a.jpg" less its last 4 characters is "a", giving "a.xml": the output must hold exactly
      // the annotations of the copied images.
      stems.push_back(image.substr(0, image.size() - 4) + ".xml");
    }
    EXPECT_EQ(annotations, stems);
    // A dropped copy never had a name in the output, not even ahead.
    const std::set<std::string> placed = disk.placed();
    for (size_t k = 0; k < c.lines.size(); k++) {
      // Entries that lost their objects are passed over here; this check is about dropped copies.
      if (c.lines[k] != dropped) continue;
      EXPECT_FALSE(placed.contains(c.entries[k].stem + ".jpg"))
          << c.entries[k].stem;
      EXPECT_FALSE(placed.contains(c.entries[k].stem + ".xml"))
          << c.entries[k].stem;
    }
    uint64_t drops = 0;
    // Each comparison adds 0 or 1; the first case gives 3 drops, beside 2 copied out of 5 entries.
    for (const std::string& line : c.lines) drops += line == dropped;
    EXPECT_EQ(counts.duplicates_dropped, drops);
    EXPECT_EQ(counts.copied, c.copied.size());
    EXPECT_EQ(counts.entries, c.entries.size());
    // Does nothing for cases without lists.
    for (const auto& [name, text] : c.lists_out) {
      EXPECT_EQ(read_file(out + "/ImageSets/Main/" + name), text) << name;
    }
  }
}

// Runs all the cases with no workers and with three; the expected results are the same for both.
INSTANTIATE_TEST_SUITE_P(OneThreadAndWorkers, DedupeImagesTest,
                         ::testing::Values(0u, 3u));

}  // namespace
}  // namespace annosift
