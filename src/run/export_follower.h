#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/layout.h"
#include "base/status.h"
#include "export/coco_writer.h"
#include "export/export_classes.h"
#include "export/yolo_writer.h"
#include "fs/dir_handle.h"
#include "fs/disk.h"
#include "output/staged_file.h"
#include "output/staging_dir.h"
#include "run/follower.h"
#include "run/run_options.h"

namespace annosift {

class BufferedSink;
class LabelFiles;

// The COCO and YOLO exports of a run (--export), written from the cleaned
// annotations of the entries it keeps, and put in place whole when the run
// has gone through; a run that fails writes none of them.
//
// note() takes each kept entry's objects and size from its cleaned sample
// (export_entry_of()) on the worker that cleans it, so
// that an entry the export cannot use fails as a fault of its annotation,
// and is skipped like one with --keep-going. follow() hands the kept
// entries, in listing order, to the writers; finish() completes them and
// puts the files in place.
//
// Files: everything the export writes is made in a staging directory
// (StagingDir, ".annosift-export-<64 random bits>") of the output root:
// annotations.json, classes.txt and data.yaml as StagedFiles, and the
// label files in its labels/ (LabelFiles). The writers' spools are
// FileSpools, which take disk, not memory, and leave nothing behind
// whatever ends the process. Each kept entry's label file is created as
// follow() takes the entry, holding the lines it would have were the
// classes those met so far, on two threads beside the run (creating names
// is what a label file costs, and it is done beside the run's own work
// rather than after it); once the run is through, the files whose class
// indices were not final are written again, on as many threads as the run
// has workers. A thread holds one descriptor at a time.
//
// finish() writes every file, then hands the export over to the output
// root whole (StagingDir::hand_over()): labels/, classes.txt, data.yaml and
// annotations.json each take the place of what stands at its name, and
// those of a format this run does not write are cleared away, so that no
// file of an earlier export stands beside this one's. What stood there is
// kept aside until settle(): the run keeps this export once it has gone
// through, and takes it back when it fails after all, so that a failed
// run leaves the earlier export as it was (none into a fresh output root),
// also when a signal ends it.
//
// A dry run (no output root) makes no file, but the writers are fed as in
// the real run, over sinks that keep nothing, so that a dry run meets every
// failure of the export the real run would, but those of writing.
class ExportFollower : public Follower {
 public:
  // `root` is the opened output root, or nullptr in a dry run; `out_dir`
  // names it in messages. `classes` is the class order (ExportClasses(),
  // or ExportClasses::FromList() of a given list). With `sync`, every file
  // is flushed to disk before it is put in place. The label files are
  // filled on `threads` threads (0: on the finisher alone), and created on
  // at most two of them.
  ExportFollower(Disk& disk, const DirHandle* root, std::string out_dir,
                 ExportFormats formats, ExportClasses classes, bool sync,
                 unsigned threads);
  ~ExportFollower() override;

  // Before start(), with --image-sets: `main_lists`, the file names of the
  // input's ImageSets/Main lists, which the run carries over before
  // finish(), give the YOLO export its train, val and test lists
  // (train.txt or else trainval.txt, val.txt, test.txt), each image found
  // under the first of `image_exts` that names it. Without a train list
  // the export lists every image it holds as train.txt.
  void set_split_lists(const std::vector<std::string>& main_lists,
                       std::vector<std::string> image_exts);

  // Before start(): the names in the output root of the cleaned dataset's
  // own files and folders (YOLO's images/, labels/ and classes.txt), which
  // the export never hands over nor clears away, whatever it writes.
  void set_dataset_names(std::vector<std::string> names) {
    dataset_names_ = std::move(names);
  }
  // Before start(): the name in the output root of the folder the cleaned
  // dataset's images are copied into, which the VOC export's JPEGImages
  // link points to (YOLO's images).
  // The YOLO export's images link leads there too (a COCO input's
  // val2017/, say); where the folder is named images itself, the trainers'
  // path, no link is made.
  void set_images_dir(std::string name) { images_dir_ = std::move(name); }

  // Stages the files and spools the writers need, before the first entry.
  // A failure fails the run.
  Status start();

  std::unique_ptr<Notes> new_notes() const override;
  Status note(const EntryView& entry, const Sample& cleaned,
              Notes* notes) const override;
  // Adds a kept entry to the export, in the entries' order. A second
  // annotation of a stem already exported (a.xml beside a.XML) fails the
  // run, naming it: the export holds one annotation an image.
  Status follow(const EntryView& entry, const Notes* notes) override;
  // Writes the export and hands it over (see above); on failure nothing of
  // it stands, and what stood before does again.
  Status finish() override;
  // After finish(), once the run's end is known: with `keep`, the export
  // stays and what it replaced is removed; else what stood before is put
  // back. Then the staging directory goes. A failure is told (what could
  // not be put back, or removed, is named); without finish() this does
  // nothing.
  Status settle(bool keep);

 private:
  Status stage_file(const char* name, std::unique_ptr<StagedFile>* file);
  // Makes directory `name` (labels/, Annotations/) in it, open as `*dir`,
  // and in `*files` the threads that make its files, named with `ext`.
  // A failure is told with the directory's path.
  Status make_files_dir(const char* name, const char* ext,
                        std::unique_ptr<DirHandle>* dir,
                        std::unique_ptr<LabelFiles>* files);
  // Creates the label file of `entry`, which keeps objects, holding the
  // text it would have were the classes final: the labels met so far, in
  // byte order. From the last label first met on that guess is right when
  // no list gives the order, and finish() rewrites only the files before
  // it, or all when a list is given (or too many labels are met to keep
  // guessing); the writer's own text is always the one that counts.
  Status create_label_file(const ExportEntry& entry);
  Status write_labels();
  // Writes the YOLO export's list `name` in the staging directory: the
  // image path (through images/) of each stem of the carried list
  // ImageSets/Main/<list> of the output.
  Status write_split_list(const std::string& list, const char* name);
  // The rest of the trainers' layout beside labels/: the images link, the
  // lists, data.yaml and yolo.data.
  Status write_trainer_files();
  // Removes the staging directory with what it holds.
  Status remove_staging();

  Disk& disk_;
  const DirHandle* root_;
  std::string out_dir_;
  ExportFormats formats_;
  ExportClasses classes_;
  bool sync_;
  unsigned threads_;

  std::unique_ptr<StagedFile> coco_file_;
  std::unique_ptr<BufferedSink> coco_sink_;
  std::unique_ptr<ExportSink> null_sink_;
  std::unique_ptr<ExportSpool> coco_spool_;
  std::unique_ptr<ExportSpool> yolo_spool_;
  std::unique_ptr<CocoWriter> coco_;
  std::unique_ptr<YoloWriter> yolo_;
  std::vector<std::string> dataset_names_;
  std::string images_dir_ = kImagesDir;
  // The VOC export's Annotations/ in the staging directory, and what
  // writes its files.
  std::unique_ptr<DirHandle> voc_dir_;
  std::unique_ptr<LabelFiles> voc_files_;
  std::unique_ptr<StagedFile> classes_file_;
  std::unique_ptr<StagedFile> yaml_file_;
  // The stems exported so far: the export holds one annotation an image,
  // so a second annotation of a stem fails the run (follow()).
  std::unordered_set<std::string> exported_stems_;
  // The output root, resolved, which the lists' paths start with.
  std::string root_path_;
  // The split lists found (YoloWriter::Splits, as names of the input's
  // ImageSets/Main lists), and the image extensions tried per stem.
  YoloWriter::Splits split_lists_;
  std::vector<std::string> image_exts_;
  // Without a train list: every image exported, as follow() takes it.
  std::unique_ptr<StagedFile> all_images_;
  std::unique_ptr<BufferedSink> all_images_sink_;
  // The staging directory and its labels/.
  std::unique_ptr<StagingDir> staging_;
  std::unique_ptr<DirHandle> labels_;
  bool handed_over_ = false;  // from finish() until settle()
  std::unique_ptr<LabelFiles> label_files_;
  bool guessing_ = true;
  std::vector<std::string> labels_met_;  // while guessing, in byte order
  uint64_t label_files_made_ = 0;
  uint64_t guessed_from_ = 0;  // the first file made since a label was new
  std::string guess_;          // one file's guessed text
};

}  // namespace annosift
