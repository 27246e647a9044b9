#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/layout.h"
#include "base/status.h"
#include "coco/coco_dataset.h"
#include "dataset/dataset.h"
#include "detect/detect_format.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"
#include "output/report_file.h"
#include "run/refusals.h"
#include "run/run_options.h"

namespace annosift {

// The dataset at a run's input root as the run reads it.
struct InputDataset {
  DatasetFormat format = DatasetFormat::voc;
  // How its layout was found, as the first record of the report and the
  // first line under --progress tell it: "Annotations/ and JPEGImages/",
  // "images/, labels/ and classes.txt", ...
  std::string layout = "Annotations/ and JPEGImages/";
  std::string images_name = kImagesDir;
  std::string samples_name = kAnnotationsDir;
  std::string classes_text;        // YOLO: classes.txt as read
  std::vector<std::string> names;  // and its names
  // The extensions an image is paired by, where not options.image_exts.
  std::optional<std::vector<std::string>> image_exts;
  // COCO: the instances file as read, and where the cleaned one goes,
  // relative to the output root.
  std::shared_ptr<CocoDataset> coco;
  std::string coco_out;

  const std::vector<std::string>& exts(const RunOptions& options) const {
    return image_exts ? *image_exts : options.image_exts;
  }
};

// Finds the format of the dataset at `in_dir`: options.format where given
// (refused, naming what was looked for, when its layout is not there;
// voc is taken as given, as it always was), else YOLO where the root holds
// YOLO's layout of images/, labels/ and classes.txt alone, COCO where it
// holds one instances file with its image folder alone, else VOC. Reads
// YOLO's classes.txt (a failure names it); YOLO's images pair by .jpg,
// .jpeg, .png, .bmp and .webp where options.image_exts is the default.
// Reads COCO's instances file whole (a failure names it, with the byte
// where its text is no instances file); its cleaned file goes to the same
// path below the output root (an instances file outside the input's root
// to the output root, under its name). A YOLO input with
// options.exports.yolo, a COCO one with options.exports.coco, and a VOC
// input with options.exports.voc, are refused: the export's files and
// folders would be the output's own. Creates nothing.
Status find_input(Disk& disk, const std::string& in_dir,
                  const RunOptions& options, InputDataset* input);

// "annosift: found YOLO: images/, labels/ and classes.txt\n": the line
// that tells what was found of `input`.
std::string found_line(const InputDataset& input);

// The reader and the writer of the input's format.
struct InputFormat {
  std::unique_ptr<DatasetReader> reader;
  std::unique_ptr<SampleWriter> writer;
};

InputFormat format_of(Disk& disk, const InputDataset& input,
                      const DatasetDirs& dirs, const RunOptions& options);

// Writes what the format keeps beside its entries into the output root
// `root` (at `out_dir`), or into its directory `samples`: YOLO's
// classes.txt, as it was read; COCO's cleaned instances file
// (CocoDataset::write()), put in place whole; nothing for VOC. A failure
// names the file.
Status write_dataset_files(Disk& disk, const DirHandle& root,
                           const DirHandle& samples, const std::string& out_dir,
                           const InputDataset& input, bool sync);

// The records a COCO input drops that are no entry's, told after the
// entries: each one's report record (to `report`, unless nullptr) and
// their number, into `*dropped`. Nothing for other formats.
Status report_dropped_records(const InputDataset& input, ReportFile* report,
                              uint64_t* dropped);

}  // namespace annosift
