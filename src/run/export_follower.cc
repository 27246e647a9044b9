#include "run/export_follower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "base/layout.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "export/export_box.h"
#include "export/export_entry.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "output/hand_over.h"
#include "output/temporary_registry.h"

namespace annosift {
namespace {

// With more labels than this, no label file is guessed (see
// ExportFollower::create_label_file()).
constexpr size_t kMostLabelsGuessed = 4096;
// What the writers hand over is gathered into writes of about this size.
constexpr size_t kBufferBytes = 64 * 1024;

// What the export keeps of one entry between note() and follow().
struct ExportNotes : Follower::Notes {
  // The entry's annotation is written (with objects, or under --keep-empty
  // without), which `entry` holds.
  bool kept = false;
  ExportEntry entry;
};

// Keeps nothing: the dry run's sinks and spools, which are never read back.
class NullSpool : public ExportSpool {
 public:
  Status write(std::string_view) override { return Status(); }
  Status read_back(const std::function<Status(std::string_view)>&) override {
    return Status();
  }
};

// One line of a list of images: the image `file_name` of the output root
// `root` through its images link.
std::string image_path(const std::string& root, std::string_view file_name) {
  return root + "/" + kImagesLink + "/" + std::string(file_name) + "\n";
}

// Whether the output root `root` is the dry run's, which opens none.
bool is_dry(const DirHandle* root) { return root == nullptr; }

}  // namespace

// Makes the label files in the staging directory, on the calling thread
// alone with no `threads`, else on that many threads beside it: while the
// run goes, each kept entry's file is created, empty (creating a name is
// what costs, and holds the directory's lock, so it is done beside the
// run's own work rather than after it); once the run is through, each is
// filled with its text, which only then is final. A thread holds one
// descriptor at a time. The failure told is the first one met (with
// threads, of whichever file failed first); no file is started after it.
class LabelFiles {
 public:
  LabelFiles(Disk& disk, int dir_fd, std::string labels, bool sync,
             unsigned threads)
      : disk_(disk), dir_fd_(dir_fd), labels_(std::move(labels)), sync_(sync) {
    for (unsigned k = 0; k < threads; ++k) {
      threads_.emplace_back([this] { work(); });
    }
  }
  ~LabelFiles() { finish(); }

  // Creates the file of `stem`, holding `text`.
  Status create(std::string_view stem, std::string_view text) {
    return add(stem, false, text);
  }
  // Once every file is created (drain()): makes that of `stem` hold `text`
  // instead.
  Status fill(std::string_view stem, std::string_view text) {
    return add(stem, true, text);
  }

  // Adds threads up to `threads` in all.
  void grow(unsigned threads) {
    while (!threads_.empty() && threads_.size() < threads) {
      threads_.emplace_back([this] { work(); });
    }
  }

  // Waits until every file handed over is done.
  Status drain() {
    MutexLock lock(&mu_);
    while (failed_.ok() && (!queue_.empty() || busy_ > 0)) changed_.Wait();
    return failed_;
  }

  // drain(), then ends the threads.
  Status finish() {
    Status s = drain();
    {
      MutexLock lock(&mu_);
      closed_ = true;
      changed_.SignalAll();
    }
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    return s;
  }

 private:
  static constexpr size_t kQueuedPerThread = 64;

  struct Job {
    std::string name;
    bool fill = false;
    std::string text;
  };

  Status add(std::string_view stem, bool fill, std::string_view text) {
    Job job{std::string(stem), fill, std::string(text)};
    job.name.append(".txt");
    if (threads_.empty()) return run(job);
    MutexLock lock(&mu_);
    while (failed_.ok() &&
           queue_.size() >= kQueuedPerThread * threads_.size()) {
      changed_.Wait();
    }
    if (!failed_.ok()) return failed_;
    queue_.push_back(std::move(job));
    changed_.SignalAll();
    return Status();
  }

  Status run(const Job& job) {
    const std::string path = path_join(labels_, job.name);
    const int fd = disk_.OpenAt(
        dir_fd_, job.name.c_str(),
        job.fill ? O_WRONLY | O_NOFOLLOW : O_CREAT | O_EXCL | O_WRONLY, 0666);
    if (fd < 0) return Status::IoError(path, errno);
    Status s = write_fully(disk_, fd, path, job.text);
    // What it held before may have been longer.
    if (s.ok() && job.fill &&
        disk_.Ftruncate(fd, static_cast<off_t>(job.text.size())) != 0) {
      s = Status::IoError(path, errno);
    }
    if (s.ok() && sync_ && disk_.Fdatasync(fd) != 0) {
      s = Status::IoError(path, errno);
    }
    // A failed close can mean lost writes.
    if (disk_.Close(fd) != 0 && s.ok()) s = Status::IoError(path, errno);
    return s;
  }

  void work() {
    for (;;) {
      Job job;
      {
        MutexLock lock(&mu_);
        while (queue_.empty() && !closed_ && failed_.ok()) changed_.Wait();
        if (queue_.empty() || !failed_.ok()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        changed_.SignalAll();
      }
      const Status s = run(job);
      MutexLock lock(&mu_);
      --busy_;
      if (!s.ok() && failed_.ok()) failed_ = s;
      changed_.SignalAll();
    }
  }

  Disk& disk_;
  const int dir_fd_;
  const std::string labels_;
  const bool sync_;
  Mutex mu_;
  CondVar changed_{&mu_};
  std::deque<Job> queue_ GUARDED_BY(mu_);
  int busy_ GUARDED_BY(mu_) = 0;
  bool closed_ GUARDED_BY(mu_) = false;
  Status failed_ GUARDED_BY(mu_);
  std::vector<std::thread> threads_;
};

// Gathers what a writer hands over into large writes to a staged file.
class BufferedSink : public ExportSink {
 public:
  explicit BufferedSink(StagedFile& file) : file_(file) {}
  Status write(std::string_view bytes) override {
    buffer_.append(bytes);
    return buffer_.size() >= kBufferBytes ? flush() : Status();
  }
  Status flush() {
    Status s = file_.write(buffer_);
    buffer_.clear();
    return s;
  }

 private:
  StagedFile& file_;
  std::string buffer_;
};

// A spool on disk that no directory holds: unnamed (O_TMPFILE) where the
// file system can make such files, else a named temporary unlinked as soon
// as it is open. Disk rather than memory (memfd_create) because a spool
// grows with the objects, and memory is to stay flat; the named temporary
// is registered for the signal-time cleanup until it is unlinked.
class FileSpool : public ExportSpool {
 public:
  FileSpool(Disk& disk, std::string path) : disk_(disk), path_(path) {}
  ~FileSpool() override {
    if (fd_ >= 0) disk_.Close(fd_);
    forget_name();
  }

  Status create(int dir_fd) {
    dir_fd_ = dir_fd;
    if (!StagedFile::named_temporaries_forced()) {
      fd_ = disk_.OpenAt(dir_fd, ".", O_TMPFILE | O_RDWR, 0600);
      if (fd_ >= 0) return Status();
      if (!tmpfile_unsupported(errno)) return Status::IoError(path_, errno);
    }
    Status s;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      name_ = ".annosift-" + random_temporary_suffix();
      s = create_registered_temporary(
          dir_fd, name_, path_,
          [&] {
            return disk_.OpenAt(dir_fd, name_.c_str(),
                                O_CREAT | O_EXCL | O_RDWR, 0600);
          },
          &fd_, &slot_);
      if (s.ok() || s.error_number() != EEXIST) break;
    }
    if (!s.ok()) {
      name_.clear();
      return s;
    }
    // Until it is gone, the name stays registered, and the destructor
    // tries again.
    if (disk_.UnlinkAt(dir_fd, name_.c_str(), 0) != 0) {
      return Status::IoError(path_, errno);
    }
    unregister_temporary(slot_);
    slot_ = -1;
    name_.clear();
    return Status();
  }

  Status write(std::string_view bytes) override {
    buffer_.append(bytes);
    return buffer_.size() >= kBufferBytes ? flush() : Status();
  }

  Status read_back(
      const std::function<Status(std::string_view)>& consume) override {
    Status s = flush();
    if (!s.ok()) return s;
    if (disk_.Lseek(fd_, 0, SEEK_SET) != 0) {
      return Status::IoError(path_, errno);
    }
    std::string chunk(kMaxReadBytes, '\0');
    for (;;) {
      size_t got = 0;
      s = read_fully(disk_, fd_, path_, chunk.data(), chunk.size(), &got);
      if (s.ok() && got > 0) s = consume(std::string_view(chunk.data(), got));
      if (!s.ok() || got < chunk.size()) return s;
    }
  }

 private:
  Status flush() {
    Status s = write_fully(disk_, fd_, path_, buffer_);
    buffer_.clear();
    return s;
  }
  void forget_name() {
    if (name_.empty()) return;
    disk_.UnlinkAt(dir_fd_, name_.c_str(), 0);
    unregister_temporary(slot_);
    slot_ = -1;
    name_.clear();
  }

  Disk& disk_;
  std::string path_;
  int dir_fd_ = -1;
  int fd_ = -1;
  std::string name_;  // while a named temporary stands
  int slot_ = -1;
  std::string buffer_;
};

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
  if (hand_over_ != nullptr) hand_over_->take_back();
  hand_over_.reset();
  remove_staging();
}

Status ExportFollower::stage_file(const char* name,
                                  std::unique_ptr<StagedFile>* file) {
  *file = std::make_unique<StagedFile>(disk_);
  (*file)->set_sync(sync_);
  return (*file)->create(*staging_, name, path_join(out_dir_, name), 0666,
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
  Status s = make_staging();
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
    if (s.ok()) s = make_label_files();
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
      if (disk_.FstatAt(root_->fd(), path_join(kImagesDir, image).c_str(), &st,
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
  if (disk_.SymlinkAt(kImagesDir, staging_->fd(), kImagesLink) != 0) {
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
    std::string root;
    if (disk_.RealPath(out_dir_.c_str(), &root) != 0) {
      s = Status::IoError(out_dir_, errno);
    }
    if (s.ok()) s = write_labels();
    if (s.ok()) s = stage_file(kClassesFile, &classes_file_);
    if (s.ok()) s = classes_file_->write(yolo_->classes_text());
    if (s.ok()) s = classes_file_->place();
    if (s.ok()) s = write_trainer_files();
  }
  if (s.ok() && sync_) {
    s = sync_directory(disk_, staging_->fd(), ".", staging_->path());
  }
  if (!s.ok()) {
    remove_staging();
    return s;
  }
  // The export is one: what an earlier run left of either format goes
  // with it, so that no file of the earlier one stands beside this one's.
  hand_over_ = std::make_unique<HandOver>(disk_, *root_, *staging_);
  hand_over_->set_sync(sync_);
  hand_over_->add(kLabelsDir, formats_.yolo);
  hand_over_->add(kClassesFile, formats_.yolo);
  hand_over_->add(kYamlFile, formats_.yolo);
  hand_over_->add(kImagesLink, formats_.yolo);
  hand_over_->add(kTrainList, formats_.yolo);
  hand_over_->add(kValList, formats_.yolo && !split_lists_.val.empty());
  hand_over_->add(kTestList, formats_.yolo && !split_lists_.test.empty());
  hand_over_->add(kDarknetData, formats_.yolo);
  hand_over_->add(kCocoFile, formats_.coco);
  s = hand_over_->place();
  if (!s.ok()) {
    hand_over_.reset();
    remove_staging();
  }
  return s;
}

Status ExportFollower::settle(bool keep) {
  if (hand_over_ == nullptr) return Status();
  // What keep() cannot remove goes with the staging directory below.
  Status s;
  if (keep) {
    hand_over_->keep();
  } else {
    s = hand_over_->take_back();
  }
  hand_over_.reset();
  const Status removed = remove_staging();
  return s.ok() ? removed : s;
}

Status ExportFollower::make_staging() {
  Status s;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    staging_name_ = ".annosift-export-" + random_temporary_suffix();
    int made = -1;
    s = create_registered_temporary(
        root_->fd(), staging_name_, path_join(out_dir_, staging_name_),
        [&] { return disk_.MkdirAt(root_->fd(), staging_name_.c_str(), 0777); },
        &made, &staging_slot_, /*directory=*/true);
    if (s.ok() || s.error_number() != EEXIST) break;
  }
  if (!s.ok()) {
    staging_name_.clear();
    return s;
  }
  staging_ = std::make_unique<DirHandle>(disk_);
  if (!staging_->open(root_->fd(), staging_name_,
                      path_join(out_dir_, staging_name_))) {
    return Status::IoError(staging_->path(), staging_->error());
  }
  return Status();
}

Status ExportFollower::make_label_files() {
  const std::string labels = path_join(out_dir_, kLabelsDir);
  labels_ = std::make_unique<DirHandle>(disk_);
  if (disk_.MkdirAt(staging_->fd(), kLabelsDir, 0777) != 0) {
    return Status::IoError(labels, errno);
  }
  if (!labels_->open(staging_->fd(), kLabelsDir, labels)) {
    return Status::IoError(labels, labels_->error());
  }
  // Names are made in one directory, one at a time under its lock; beyond
  // two threads the others only spin on it, taking the processors from the
  // run's workers.
  label_files_ = std::make_unique<LabelFiles>(disk_, labels_->fd(), labels,
                                              sync_, std::min(threads_, 2u));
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
  uint64_t k = 0;
  if (s.ok()) {
    s = yolo_->finish([&](std::string_view stem, std::string_view text) {
      if (guessed && k++ >= guessed_from_) return Status();
      return label_files_->fill(stem, text);
    });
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
  if (label_files_ != nullptr) label_files_->finish();
  label_files_.reset();
  labels_.reset();
  if (staging_name_.empty()) {
    forget_staging();
    return Status();
  }
  staging_.reset();
  // Empty once the export went in over nothing.
  Status s;
  if (disk_.UnlinkAt(root_->fd(), staging_name_.c_str(), AT_REMOVEDIR) != 0) {
    s = remove_tree_at(disk_, root_->fd(), staging_name_,
                       path_join(out_dir_, staging_name_));
  }
  staging_name_.clear();
  forget_staging();
  return s;
}

void ExportFollower::forget_staging() {
  unregister_temporary(staging_slot_);
  staging_slot_ = -1;
}

}  // namespace annosift
