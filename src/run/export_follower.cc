#include "run/export_follower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "base/layout.h"
#include "export/export_box.h"
#include "export/export_entry.h"
#include "export/voc_writer.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "output/export_spool.h"
#include "output/label_files.h"

namespace annosift {
namespace {

// With more labels than this, no label file is guessed (see
// ExportFollower::create_label_file()).
constexpr size_t kMostLabelsGuessed = 4096;

// What the export keeps of one entry between note() and follow().
struct ExportNotes : Follower::Notes {
  // The entry's annotation is written (with objects, or under --keep-empty
  // without), which `entry` holds.
  bool kept = false;
  ExportEntry entry;
  std::string voc_text;  // with the VOC export, its annotation
};

// One line of a list of images: the image `file_name` of the output root
// `root` through its images link.
std::string image_path(const std::string& root, std::string_view file_name) {
  return root + "/" + kImagesLink + "/" + std::string(file_name) + "\n";
}

// Whether the output root `root` is the dry run's, which opens none.
bool is_dry(const DirHandle* root) { return root == nullptr; }

}  // namespace

ExportFollower::ExportFollower(Disk& disk, const DirHandle* root,
                               std::string out_dir, ExportFormats formats,
                               ExportClasses classes, bool sync,
                               unsigned threads)
    : disk_(disk),
      root_(root),
      out_dir_(std::move(out_dir)),
      formats_(formats),
      classes_(std::move(classes)),
      sync_(sync),
      threads_(threads) {}

ExportFollower::~ExportFollower() {
  // The writers go before the sinks they write to.
  coco_.reset();
  yolo_.reset();
  remove_staging();
}

Status ExportFollower::stage_file(const char* name,
                                  std::unique_ptr<StagedFile>* file) {
  *file = std::make_unique<StagedFile>(disk_);
  (*file)->set_sync(sync_);
  return (*file)->create(staging_->dir(), name, path_join(out_dir_, name), 0666,
                         /*keep_existing_mode=*/false);
}

Status ExportFollower::start() {
  if (is_dry(root_)) {
    null_sink_ = std::make_unique<NullSpool>();
    if (formats_.coco) {
      coco_spool_ = std::make_unique<NullSpool>();
      coco_ = std::make_unique<CocoWriter>(*null_sink_, *coco_spool_, classes_);
    }
    if (formats_.yolo) {
      yolo_spool_ = std::make_unique<NullSpool>();
      yolo_ = std::make_unique<YoloWriter>(*yolo_spool_, classes_);
    }
    return Status();
  }
  staging_ = std::make_unique<StagingDir>(disk_, *root_, out_dir_);
  Status s = staging_->make(".annosift-export-");
  if (!s.ok()) return s;
  if (formats_.coco) {
    s = stage_file(kCocoFile, &coco_file_);
    if (!s.ok()) return s;
    coco_sink_ = std::make_unique<BufferedSink>(*coco_file_);
    auto spool =
        std::make_unique<FileSpool>(disk_, path_join(out_dir_, kCocoFile));
    s = spool->create(root_->fd());
    coco_spool_ = std::move(spool);
    if (!s.ok()) return s;
    coco_ = std::make_unique<CocoWriter>(*coco_sink_, *coco_spool_, classes_);
  }
  if (formats_.yolo) {
    auto spool =
        std::make_unique<FileSpool>(disk_, path_join(out_dir_, kLabelsDir));
    s = spool->create(root_->fd());
    yolo_spool_ = std::move(spool);
    if (s.ok()) s = make_files_dir(kLabelsDir, ".txt", &labels_, &label_files_);
    if (s.ok() && disk_.RealPath(out_dir_.c_str(), &root_path_) != 0) {
      s = Status::IoError(out_dir_, errno);
    }
    if (s.ok() && split_lists_.train.empty()) {
      s = stage_file(kTrainList, &all_images_);
      if (s.ok())
        all_images_sink_ = std::make_unique<BufferedSink>(*all_images_);
    }
    if (!s.ok()) return s;
    yolo_ = std::make_unique<YoloWriter>(*yolo_spool_, classes_);
  }
  if (formats_.voc) {
    return make_files_dir(kAnnotationsDir, ".xml", &voc_dir_, &voc_files_);
  }
  return Status();
}

void ExportFollower::set_split_lists(const std::vector<std::string>& main_lists,
                                     std::vector<std::string> image_exts) {
  const auto has = [&](const char* name) {
    return std::find(main_lists.begin(), main_lists.end(), name) !=
           main_lists.end();
  };
  split_lists_ = YoloWriter::Splits();
  if (has("train.txt")) {
    split_lists_.train = "train.txt";
  } else if (has("trainval.txt")) {
    split_lists_.train = "trainval.txt";
  }
  if (has("val.txt")) split_lists_.val = "val.txt";
  if (has("test.txt")) split_lists_.test = "test.txt";
  image_exts_ = std::move(image_exts);
}

std::unique_ptr<Follower::Notes> ExportFollower::new_notes() const {
  return std::make_unique<ExportNotes>();
}

Status ExportFollower::note(const EntryView& entry, const Sample& cleaned,
                            Notes* notes) const {
  ExportNotes* noted = static_cast<ExportNotes*>(notes);
  noted->kept = is_copied(entry.outcome);
  if (!noted->kept) return Status();
  ExportEntry& out = noted->entry;
  Status s = export_entry_of(cleaned, &out);
  // The writers refuse these too, but only in the entry's turn, when a
  // failure ends the run; here it is the annotation's.
  if (s.ok()) s = check_export_entry(out);
  if (s.ok() && formats_.voc) {
    noted->voc_text.clear();
    s = append_voc_annotation(out, &noted->voc_text);
  }
  if (!s.ok() || !formats_.yolo) return s;
  for (size_t k = 0; k < out.objects.size(); ++k) {
    const std::string& label = out.objects[k].label;
    if (const char* why = unlisted_why(label)) {
      return Status::BadContent(
          cleaned.path, "kept object " + std::to_string(k + 1) + ": label " +
                            quoted_label(label) + " " + why +
                            ", which classes.txt cannot hold");
    }
  }
  return Status();
}

Status ExportFollower::follow(const EntryView& entry, const Notes* notes) {
  if (notes == nullptr || !is_copied(entry.outcome)) return Status();
  const ExportNotes* noted = static_cast<const ExportNotes*>(notes);
  if (!noted->kept) return Status();
  if (!exported_stems_.insert(noted->entry.stem).second) {
    return Status::BadContent(
        noted->entry.annotation_path,
        "a second annotation of the image " + noted->entry.stem +
            " (the export holds one annotation an image)");
  }
  Status s;
  if (coco_ != nullptr) s = coco_->add(noted->entry);
  if (s.ok() && yolo_ != nullptr) s = yolo_->add(noted->entry);
  if (s.ok() && label_files_ != nullptr) {
    // A background image's label file is empty, and final as it is made.
    s = noted->entry.objects.empty()
            ? label_files_->create(noted->entry.stem, "")
            : create_label_file(noted->entry);
  }
  if (s.ok() && all_images_sink_ != nullptr) {
    s = all_images_sink_->write(image_path(root_path_, noted->entry.file_name));
  }
  if (s.ok() && voc_files_ != nullptr) {
    s = voc_files_->create(noted->entry.stem, noted->voc_text);
  }
  return s;
}

Status ExportFollower::write_split_list(const std::string& list,
                                        const char* name) {
  const std::string from = path_join(kImageSetsDir, path_join("Main", list));
  const std::string from_path = path_join(out_dir_, from);
  const int fd = disk_.OpenAt(root_->fd(), from.c_str(), O_RDONLY, 0);
  if (fd < 0) return Status::IoError(from_path, errno);
  std::string text;
  std::string chunk(kMaxReadBytes, '\0');
  Status s;
  for (;;) {
    size_t got = 0;
    s = read_fully(disk_, fd, from_path, chunk.data(), chunk.size(), &got);
    text.append(chunk.data(), s.ok() ? got : 0);
    if (!s.ok() || got < chunk.size()) break;
  }
  disk_.Close(fd);
  std::unique_ptr<StagedFile> file;
  if (s.ok()) s = stage_file(name, &file);
  if (!s.ok()) return s;
  BufferedSink sink(*file);
  size_t start = 0;
  while (s.ok() && start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // The stem is the line's first word.
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    const std::string stem(
        line.substr(first, line.find_first_of(" \t\r", first) - first));
    for (const std::string& ext : image_exts_) {
      struct stat st;
      const std::string image = stem + ext;
      if (disk_.FstatAt(root_->fd(), path_join(images_dir_, image).c_str(), &st,
                        0) != 0) {
        continue;
      }
      s = sink.write(image_path(root_path_, image));
      break;
    }
  }
  if (s.ok()) s = sink.flush();
  if (s.ok()) s = file->place();
  return s;
}

Status ExportFollower::write_trainer_files() {
  // Ultralytics finds a label by putting "labels" for the last "images" of
  // the image's path, Darknet for "images" or "JPEGImages": through the
  // link, the images' paths lead both to labels/.
  if (images_dir_ != kImagesLink &&
      disk_.SymlinkAt(images_dir_.c_str(), staging_->dir().fd(), kImagesLink) !=
          0) {
    return Status::IoError(path_join(out_dir_, kImagesLink), errno);
  }
  Status s;
  YoloWriter::Splits splits = split_lists_;
  if (splits.train.empty()) {
    s = all_images_sink_->flush();
    if (s.ok()) s = all_images_->place();
  } else {
    s = write_split_list(splits.train, kTrainList);
  }
  splits.train = kTrainList;
  if (s.ok() && !splits.val.empty()) {
    s = write_split_list(splits.val, kValList);
    splits.val = kValList;
  }
  if (s.ok() && !splits.test.empty()) {
    s = write_split_list(splits.test, kTestList);
    splits.test = kTestList;
  }
  if (s.ok()) s = stage_file(kYamlFile, &yaml_file_);
  if (s.ok()) s = yaml_file_->write(yolo_->data_yaml(root_path_, splits));
  if (s.ok()) s = yaml_file_->place();
  std::unique_ptr<StagedFile> data;
  if (s.ok()) s = stage_file(kDarknetData, &data);
  if (s.ok()) s = data->write(yolo_->darknet_data(root_path_, splits));
  if (s.ok()) s = data->place();
  return s;
}

Status ExportFollower::create_label_file(const ExportEntry& entry) {
  if (guessing_) {
    for (const ExportObject& object : entry.objects) {
      const auto at = std::lower_bound(labels_met_.begin(), labels_met_.end(),
                                       object.label);
      if (at != labels_met_.end() && *at == object.label) continue;
      labels_met_.insert(at, object.label);
      guessed_from_ = label_files_made_;
    }
    guessing_ = labels_met_.size() <= kMostLabelsGuessed;
  }
  guess_.clear();
  for (const ExportObject& object : entry.objects) {
    if (!guessing_) break;
    const auto at =
        std::lower_bound(labels_met_.begin(), labels_met_.end(), object.label);
    YoloWriter::append_label_line(
        object, static_cast<uint32_t>(at - labels_met_.begin()),
        static_cast<double>(entry.width), static_cast<double>(entry.height),
        &guess_);
  }
  ++label_files_made_;
  return label_files_->create(entry.stem, guess_);
}

Status ExportFollower::finish() {
  if (is_dry(root_)) return Status();
  // Everything is written, and put in place in the staging directory,
  // before anything is handed over.
  Status s;
  if (coco_ != nullptr) {
    s = coco_->finish();
    if (s.ok()) s = coco_sink_->flush();
    if (s.ok()) s = coco_file_->place();
  }
  if (s.ok() && yolo_ != nullptr) {
    s = write_labels();
    if (s.ok()) s = stage_file(kClassesFile, &classes_file_);
    if (s.ok()) s = classes_file_->write(yolo_->classes_text());
    if (s.ok()) s = classes_file_->place();
    if (s.ok()) s = write_trainer_files();
  }
  if (s.ok() && voc_files_ != nullptr) {
    s = voc_files_->finish();
    if (s.ok() && sync_) {
      s = sync_directory(disk_, voc_dir_->fd(), ".", voc_dir_->path());
    }
    if (s.ok() && disk_.SymlinkAt(images_dir_.c_str(), staging_->dir().fd(),
                                  kImagesDir) != 0) {
      s = Status::IoError(path_join(out_dir_, kImagesDir), errno);
    }
  }
  if (s.ok() && sync_) {
    s = sync_directory(disk_, staging_->dir().fd(), ".",
                       staging_->dir().path());
  }
  if (!s.ok()) {
    remove_staging();
    return s;
  }
  // The export is one: what an earlier run left of either format goes
  // with it, so that no file of the earlier one stands beside this one's.
  // The names of the cleaned dataset itself are never the export's.
  std::vector<std::pair<std::string, bool>> names;
  const auto add = [&](const char* name, bool written) {
    if (std::find(dataset_names_.begin(), dataset_names_.end(), name) ==
        dataset_names_.end()) {
      names.emplace_back(name, written);
    }
  };
  add(kLabelsDir, formats_.yolo);
  add(kClassesFile, formats_.yolo);
  add(kYamlFile, formats_.yolo);
  add(kImagesLink, formats_.yolo);
  add(kTrainList, formats_.yolo);
  add(kValList, formats_.yolo && !split_lists_.val.empty());
  add(kTestList, formats_.yolo && !split_lists_.test.empty());
  add(kDarknetData, formats_.yolo);
  add(kCocoFile, formats_.coco);
  add(kAnnotationsDir, formats_.voc);
  add(kImagesDir, formats_.voc);
  s = staging_->hand_over(names, sync_);
  if (!s.ok()) {
    remove_staging();
    return s;
  }
  handed_over_ = true;
  return s;
}

Status ExportFollower::settle(bool keep) {
  if (!handed_over_) return Status();
  handed_over_ = false;
  return staging_->settle(keep);
}

// Names are made in one directory, one at a time under its lock; beyond
// two threads the others only wait on it, taking the processors from the
// run's workers. The files are final as they are made, written beside the
// run.
Status ExportFollower::make_files_dir(const char* name, const char* ext,
                                      std::unique_ptr<DirHandle>* dir,
                                      std::unique_ptr<LabelFiles>* files) {
  const std::string path = path_join(out_dir_, name);
  *dir = std::make_unique<DirHandle>(disk_);
  if (disk_.MkdirAt(staging_->dir().fd(), name, 0777) != 0) {
    return Status::IoError(path, errno);
  }
  if (!(*dir)->open(staging_->dir().fd(), name, path)) {
    return Status::IoError(path, (*dir)->error());
  }
  *files = std::make_unique<LabelFiles>(disk_, (*dir)->fd(), path, sync_,
                                        std::min(threads_, 2u), ext);
  return Status();
}

Status ExportFollower::write_labels() {
  Status s = label_files_->drain();
  // Filling them needs no lock of the directory, and the run's workers are
  // done.
  label_files_->grow(threads_);
  // The guess holds where the class order is the labels met in byte order
  // (no list was given), from the last label first met on.
  std::string guessed_classes;
  for (const std::string& label : labels_met_) {
    guessed_classes.append(label).push_back('\n');
  }
  const bool guessed = guessing_ && guessed_classes == yolo_->classes_text();
  // Where the guess holds, only the files before guessed_from_ are read
  // back and written again.
  if (s.ok()) {
    s = yolo_->finish(
        [&](std::string_view stem, std::string_view text) {
          return label_files_->fill(stem, text);
        },
        guessed ? guessed_from_ : UINT64_MAX);
  }
  const Status written = label_files_->finish();
  if (s.ok()) s = written;
  if (s.ok() && sync_) {
    s = sync_directory(disk_, labels_->fd(), ".", labels_->path());
  }
  return s;
}

Status ExportFollower::remove_staging() {
  // No file is made in it once the threads are gone.
  label_files_.reset();
  labels_.reset();
  voc_files_.reset();
  voc_dir_.reset();
  if (staging_ == nullptr) return Status();
  // What is handed over and not settled is taken back first.
  const Status s = staging_->settle(/*keep=*/false);
  staging_.reset();
  return s;
}

}  // namespace annosift
