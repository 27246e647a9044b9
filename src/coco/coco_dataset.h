#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "coco/coco_file.h"
#include "dataset/dataset.h"
#include "export/export_stream.h"
#include "fs/disk.h"

namespace annosift {

// A COCO dataset as a run reads and writes it: its instances file, read
// once, and what the entries decided of each record. Each image record
// that reads without a fault and names a plain file name (no '/', not "."
// or "..") is an entry, listed by that name, its stem the name less its
// extension (split_stem()), unless an earlier entry has that stem.
class CocoDataset {
 public:
  CocoDataset(Disk& disk, std::string path) : disk_(disk), path_(path) {}
  ~CocoDataset();
  CocoDataset(const CocoDataset&) = delete;
  CocoDataset& operator=(const CocoDataset&) = delete;

  // Opens the instances file and reads it (read_coco_file()), keeping it
  // open for write(). Fails as read_coco_file() does, or with the failure
  // to open it (naming it).
  Status read();

  const std::string& path() const { return path_; }
  CocoFile& file() { return file_; }
  const CocoFile& file() const { return file_; }

  // The image of the entry of the stem `stem`, or nullptr for none.
  CocoImage* entry(std::string_view stem);
  const CocoImage* entry(std::string_view stem) const;
  // The entries' names, in file order, through `add` until it fails.
  Status each_entry(const std::function<Status(std::string_view)>& add) const;

  // The name of category `id`, or nullptr when no category has it; the id
  // of the first category named `name`, or nullptr for none.
  const std::string* category_name(int64_t id) const;
  const int64_t* category_id(std::string_view name) const;

  // Calls `visit` for each record that is no entry's and goes, in file
  // order: the images with a fault (or that no entry is), and the
  // annotations that name no image.
  struct DroppedRecord {
    const char* array;             // "images" or "annotations"
    uint64_t index;                // from 0, in its array
    const std::string* file_name;  // an image's, where it has one
    std::optional<int64_t> id;
    // coco_fault_name(), or "duplicate_file" (an earlier entry has its
    // stem).
    std::string_view fault;
    std::string_view detail;  // the key, for malformed
  };
  void each_dropped(
      const std::function<void(const DroppedRecord&)>& visit) const;

  // Writes the cleaned instances file to `sink` (write_cleaned_coco()),
  // read again from the descriptor read() opened: every image that is no
  // entry, or whose entry was not finished as copied or kept empty
  // (CocoEntryWriter::finished()), goes; one whose entry was stays, also
  // with no annotation left (--keep-empty). Fails (kRefused)
  // when the file changed since it was read, or as write_cleaned_coco() does.
  Status write(ExportSink& sink);

  // Forgets what was decided of the entry `image`'s annotations and size,
  // before its entry is written (again).
  void forget_entry(CocoImage* image);

 private:
  bool is_entry(uint32_t k) const;

  Disk& disk_;
  const std::string path_;
  int fd_ = -1;
  struct stat st_ {};
  CocoFile file_;
  std::unordered_map<std::string_view, uint32_t> entries_;
  std::vector<bool> duplicate_file_;  // per image: an earlier one names it
  std::unordered_map<int64_t, uint32_t> categories_;  // id: index
  std::unordered_map<std::string_view, int64_t> category_ids_;
};

// What the COCO reader keeps of the sample it read last: for each object,
// the index of its annotation.
struct CocoSource : SampleSource {
  std::vector<uint32_t> annotation_of;
};

// The reader of a COCO dataset: its entries listed in file order by their
// file names, each paired with the file of that name in `images_dir` where
// one stands there.
class CocoReader : public DatasetReader {
 public:
  CocoReader(Disk& disk, const CocoDataset& dataset, std::string images_dir)
      : disk_(disk), dataset_(dataset), images_dir_(std::move(images_dir)) {}

  Status list(NameList* names) const override;
  std::string_view stem_of(std::string_view listed) const override;
  std::string pair_image(std::string_view stem) const override;
  // The instances file: messages name it.
  std::string sample_path(std::string_view stem) const override;
  std::unique_ptr<SampleSource> new_source() const override;
  // The sample of one image: its width and height as the declared size,
  // and each of its annotations as an object, in file order (position from
  // 1 among them), its label the category's name, its box the bbox
  // [x, y, width, height] as the engine's bounds (x + 1, y + 1, x + width,
  // y + height), as the COCO export converts out of them inverted. An
  // annotation with a fault is an object that the rules remove for it
  // (malformed: a key missing or of the wrong type, or a bbox that is not
  // four finite numbers; duplicate_id; unknown_category; negative_size).
  // Fails (kBadContent naming the instances file) for a stem that is no
  // entry's.
  Status read(std::string_view stem, SampleSource* source,
              Sample* sample) const override;

 private:
  Disk& disk_;
  const CocoDataset& dataset_;
  std::string images_dir_;
};

// The writer of a COCO dataset's entries: writes no file of its own, but
// marks in the dataset what the cleaning did to the entry's records (the
// annotations removed, a clipped bbox, a renamed category_id, a new width
// and height) and whether its image stays, for CocoDataset::write() at the
// end of the run. Calls of write() for different entries may run on
// different threads at once.
class CocoEntryWriter : public SampleWriter {
 public:
  explicit CocoEntryWriter(CocoDataset& dataset) : dataset_(dataset) {}
  bool writes_files() const override { return false; }
  std::string file_name(std::string_view stem) const override;
  // Fails (kBadContent naming `path`) when a label was renamed to a name
  // that no category has.
  Status write(const Sample& cleaned, const EditList& edits,
               SampleSource* source, const std::string& path,
               std::string* bytes) const override;
  // The image of an entry copied (or kept empty) stays in the cleaned
  // file; that of any other outcome goes.
  void finished(std::string_view stem, EntryOutcome outcome) const override;

 private:
  CocoDataset& dataset_;
};

}  // namespace annosift
