#include "run/run_test_support.h"

namespace annosift {
namespace {

TEST_F(RunTest, ReportsEveryEntryInListingOrderThenTheSummary) {
  add_mixed_dataset();
  TestDisk disk;
  RunCounters counts;
  ASSERT_TRUE(
      run_into(disk, in_.path(), out_.path(), 0, RunOptions(), &counts).ok());
  RunCounters expected_counts;
  expected_counts.entries = 12;
  expected_counts.copied = 6;
  expected_counts.image_missing = 3;
  expected_counts.all_labels_removed = 3;
  expected_counts.removed(RemovalReason::invalid) =
      expected_counts.files_with(RemovalReason::invalid) = 3;
  expected_counts.removed(RemovalReason::extreme_aspect) =
      expected_counts.files_with(RemovalReason::extreme_aspect) = 3;
  EXPECT_TRUE(counts == expected_counts);
  std::string expected;
  const std::vector<std::string> order = listing_order(in_ / "Annotations");
  for (size_t i = 0; i < order.size(); ++i) {
    const int k = std::stoi(order[i].substr(1));
    const char* message[] = {"copied", "all labels are removed, will not copy.",
                             "xml and jpg not match, will not copy.", "copied"};
    expected += std::to_string(i + 1) + "/12 " + pad(order[i]) + " " +
                message[k % 4] + "\n";
  }
  expected += "\n3 invalid bboxes in 3 invalid files, remove 3 empty files\n";
  EXPECT_EQ(disk.written(1), expected);
}

TEST_F(RunTest, ShortReadsAndWritesChangeNothing) {
  add_mixed_dataset();
  TestDisk plain;
  ASSERT_TRUE(run(plain).ok());
  const auto expected = snapshot(out_.path());

  ScratchDir other;
  TestDisk trickling;
  trickling.set_max_read(1);
  trickling.set_max_write(3);
  const std::string out2 = other / "out";
  ASSERT_TRUE(run_into(trickling, in_.path(), out2, 2).ok());
  EXPECT_EQ(snapshot(out2), expected);
  EXPECT_EQ(trickling.written(1), plain.written(1));
}

// Where copy_file_range cannot serve a pair of files (another file system,
// an old kernel, a file system without it), images are copied by reading
// and writing, through short reads and writes and across the copy buffer,
// to the same output.
TEST_F(RunTest, ImagesAreCopiedByReadingWhereTheKernelCannotCopyInPlace) {
  add_mixed_dataset();
  std::string large(600 * 1024, '\0');
  for (size_t k = 0; k < large.size(); ++k)
    large[k] = static_cast<char>(k * 7 % 251);
  write_file(in_ / "JPEGImages/e0.jpg", large);
  TestDisk plain;
  ASSERT_TRUE(run(plain).ok());
  const auto expected = snapshot(out_.path());
  ASSERT_EQ(expected.at("/JPEGImages/e0.jpg"), large);

  for (int err : {EXDEV, ENOSYS, EOPNOTSUPP, EINVAL, EBADF, EPERM}) {
    SCOPED_TRACE("copy_file_range fails with errno " + std::to_string(err));
    ScratchDir other;
    NoCopyRangeDisk disk(err);
    disk.set_max_read(4096 + 1);
    disk.set_max_write(1000);
    ASSERT_TRUE(run_into(disk, in_.path(), other / "out", 2).ok());
    EXPECT_EQ(snapshot(other / "out"), expected);
    EXPECT_EQ(disk.written(1), plain.written(1));
  }
}

// --image-sets: the lists follow the stems the run copied, whatever the
// workers; a dry run reads them but writes none.
TEST_F(RunTest, ImageSetsKeepTheStemsCopied) {
  add_mixed_dataset();
  make_dirs_or_die(in_ / "ImageSets/Main");
  std::string list, kept;
  for (int k = 11; k >= 0; --k) {
    const std::string line = "e" + std::to_string(k) + " 1\n";
    list += line;
    if (k % 4 == 0 || k % 4 == 3) kept += line;
  }
  write_file(in_ / "ImageSets/Main/train.txt", list);
  for (unsigned workers : {0u, 3u}) {
    for (bool dry_run : {false, true}) {
      SCOPED_TRACE(std::to_string(workers) + (dry_run ? ", dry run" : ""));
      ScratchDir fresh;
      TestDisk disk;
      FdLineSink sink(disk, 1);
      Reporter reporter(sink, false);
      RunOptions options;
      options.image_sets = true;
      options.dry_run = dry_run;
      RunOutcome outcome;
      ASSERT_TRUE(run_job(disk, in_.path(), fresh / "out", &reporter, workers,
                          options, nullptr, &outcome)
                      .ok());
      ASSERT_EQ(outcome.image_sets.size(), 1u);
      EXPECT_EQ(outcome.image_sets[0].path, "ImageSets/Main/train.txt");
      EXPECT_EQ(outcome.image_sets[0].lines, 12u);
      EXPECT_EQ(outcome.image_sets[0].kept, 6u);
      const std::string written = fresh / "out/ImageSets/Main/train.txt";
      if (dry_run) {
        EXPECT_FALSE(path_exists(RealDisk(), fresh / "out/ImageSets"));
      } else {
        EXPECT_EQ(read_file(written), kept);
      }
    }
  }
}

// A follower that notes each read entry's object count and refuses the
// sample of stem "r", and lists what it was told in order.
class ListingFollower : public Follower {
 public:
  struct Count : Notes {
    size_t objects = 0;
  };
  std::unique_ptr<Notes> new_notes() const override {
    return std::make_unique<Count>();
  }
  Status note(const EntryView&, const Sample& cleaned,
              Notes* notes) const override {
    if (cleaned.stem == "r") return Status::BadContent(cleaned.path, "refused");
    static_cast<Count*>(notes)->objects = cleaned.objects.size();
    return Status();
  }
  Status follow(const EntryView& entry, const Notes* notes) override {
    told += std::string(entry.stem) + "=" +
            (notes == nullptr
                 ? std::string("-")
                 : std::to_string(static_cast<const Count*>(notes)->objects)) +
            " ";
    return Status();
  }
  Status finish() override {
    told += "end";
    return Status();
  }
  std::string told;
};

// Followers see every entry in listing order, with what they noted of it
// on whichever thread prepared it; a refusal of theirs is the annotation's
// fault, and they are finished only when the run goes through.
TEST_F(RunTest, FollowersSeeEveryEntryInListingOrder) {
  add_mixed_dataset();
  add_to(in_.path(), "r", box(0, 0, 10, 10), true);
  std::string expected;
  for (const std::string& stem : listing_order(in_ / "Annotations")) {
    const int k = stem == "r" ? -1 : std::stoi(stem.substr(1));
    expected += stem + "=" +
                (k < 0 || k % 4 == 2 ? std::string("-")
                                     : std::to_string(k % 4 == 1 ? 0 : 1)) +
                " ";
  }
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(workers);
    ListingFollower follower;
    RunOptions options;
    options.followers = {&follower};
    options.keep_going = true;
    ScratchDir fresh;
    TestDisk disk;
    EXPECT_TRUE(
        run_into(disk, in_.path(), fresh / "out", workers, options).ok());
    EXPECT_EQ(follower.told, expected + "end");
    EXPECT_FALSE(path_exists(RealDisk(), fresh / "out/Annotations/r.xml"));

    ListingFollower failing;
    options.followers = {&failing};
    options.keep_going = false;
    ScratchDir again;
    const Status s =
        run_into(disk, in_.path(), again / "out", workers, options);
    EXPECT_EQ(s.ToString(), in_ / "Annotations/r.xml: refused");
    EXPECT_EQ(failing.told.find("end"), std::string::npos);
  }
}

// At the decode level each image is opened once and read whole once
// (after the few bytes of its header check), the copy written from what
// was read; at the header level it is opened once too,
// the copy made from the same descriptor.
TEST_F(RunTest, ImageCheckOpensAndReadsEachImageOnce) {
  add_checked_dataset_to(in_.path(), 3, 60000);
  const uint64_t size = std::filesystem::file_size(in_ / "JPEGImages/c0.jpg");
  for (const ImageCheck check : {ImageCheck::kHeader, ImageCheck::kDecode}) {
    SCOPED_TRACE(check == ImageCheck::kHeader ? "header" : "decode");
    for (const unsigned workers : {0u, 2u}) {
      ScratchDir fresh;
      ImageReadCountingDisk disk;
      RunOptions options;
      options.check_images = check;
      RunCounters counts;
      ASSERT_TRUE(
          run_into(disk, in_.path(), fresh / "out", workers, options, &counts)
              .ok());
      EXPECT_EQ(counts.images_checked, 3u);
      EXPECT_EQ(counts.size_mismatches, 0u);
      ASSERT_EQ(disk.opens().size(), 3u);
      for (const auto& [image, opens] : disk.opens()) {
        EXPECT_EQ(opens, 1) << image;
        // The copy may be made by copy_file_range(), which reads nothing
        // through Read(); the header check reads a few KiB, and the decode
        // level then the file once, whole.
        if (check == ImageCheck::kHeader) {
          EXPECT_LT(disk.bytes()[image], size / 2) << image;
        } else {
          EXPECT_GE(disk.bytes()[image], size) << image;
          EXPECT_LT(disk.bytes()[image], size + size / 2) << image;
        }
      }
      for (int k = 0; k < 3; ++k) {
        const std::string name = "/JPEGImages/c" + std::to_string(k) + ".jpg";
        EXPECT_EQ(read_file(fresh / "out" + name), read_file(in_ / name));
      }
    }
  }
}

}  // namespace
}  // namespace annosift
