/*
 * Settles which dataset format a run reads and supplies what differs between formats. find_input()
 * fills an InputDataset from the layout detected and refuses exports that would collide with the
 * output's own files. format_of() then builds the reader and writer from it, while
 * write_dataset_files() and report_dropped_records() handle what belongs to no single entry. The
 * COCO branches dereference input.coco, which is set only on the COCO path, so find_input() must
 * have succeeded first.
 */
#include "run/input_format.h"

#include "fs/path.h"
#include "output/staged_file.h"
#include "report/records.h"
#include "voc/voc_dataset.h"
#include "yolo/yolo_dataset.h"

namespace annosift {
namespace {

// The directory that holds `file`, a path relative to the root: "" for
// the root itself.
std::string_view dir_of(std::string_view file) {
  // The result is a view into `file` and must not outlive it: "annotations/val.json" gives
  // "annotations", and "val.json" gives "".
  const size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? std::string_view()
                                         : file.substr(0, slash);
}

// Both refusals come before the first write to *input, so a refused dataset leaves it as it was.
Status find_coco_input(Disk& disk, const std::string& in_dir,
                       const RunOptions& options, const DatasetLayout& layout,
                       InputDataset* input) {
  // The COCO export's annotations.json would be written beside the
  // output's own instances file, from the same boxes.
  if (options.exports.coco) {
    return Status::Refused(in_dir,
                           "is a COCO dataset, written as one without "
                           "--export=coco");
  }
  // The YOLO export's images link cannot stand where images/ holds the
  // image folder.
  if (options.exports.yolo && layout.image_dir.starts_with("images/")) {
    return Status::Refused(path_join(in_dir, layout.image_dir),
                           "lies in images/, where --export=yolo puts its "
                           "link to the images");
  }
  // An absolute path means that the instances file lies outside the input root, so only its last
  // part is kept for the output: "/data/val.json" is written as "val.json", while
  // "annotations/val.json" keeps its directory.
  const bool absolute = layout.coco_file.starts_with('/');
  input->format = DatasetFormat::coco;
  input->layout = layout_words(layout);
  input->images_name = layout.image_dir;
  input->coco_out =
      absolute ? std::string(base_name(layout.coco_file)) : layout.coco_file;
  // This view points into input->coco_out, which must not change until samples_name has been
  // copied from it.
  const std::string_view dir = dir_of(input->coco_out);
  // The cleaned instances file goes into the samples' directory, which is
  // the image folder where it stands at the root.
  input->samples_name = dir.empty() ? input->images_name : std::string(dir);
  input->coco = std::make_shared<CocoDataset>(
      disk, absolute ? layout.coco_file : path_join(in_dir, layout.coco_file));
  return input->coco->read();
}

// find_input() but for the VOC export of a VOC input.
Status find_layout(Disk& disk, const std::string& in_dir,
                   const RunOptions& options, InputDataset* input) {
  // InputDataset's defaults already describe VOC, so returning success with *input untouched
  // selects VOC, here and in the fallbacks below.
  if (options.format == DatasetFormat::voc) return Status();
  DatasetLayout layout;
  Status s =
      detect_layout(disk, in_dir, options.format, options.coco_file, &layout);
  // A failed detection is an error only where a format was asked for; without one the input is
  // taken as VOC.
  if (!s.ok()) return options.format ? s : Status();
  if (layout.format == DatasetFormat::coco) {
    return find_coco_input(disk, in_dir, options, layout, input);
  }
  // A format that was detected but has no reader here is likewise refused only on request, naming
  // what was found.
  if (layout.format != DatasetFormat::yolo) {
    if (!options.format) return Status();
    return Status::Refused(in_dir, layout.found + ": the format is not read");
  }
  if (!layout.yaml_file.empty()) {
    // Without a requested format, a YOLO root described by a YAML file is not refused but falls
    // back to VOC.
    if (!options.format) return Status();
    return Status::Refused(path_join(in_dir, layout.yaml_file),
                           "the splits it names are not read; a root of "
                           "images/, labels/ and classes.txt is");
  }
  // The YOLO export's files and folders are the output's own then.
  if (options.exports.yolo) {
    return Status::Refused(in_dir,
                           "is a YOLO dataset, written as one without "
                           "--export=yolo");
  }
  input->format = DatasetFormat::yolo;
  input->layout = layout_words(layout);
  input->images_name = "images";
  input->samples_name = kLabelsDir;
  // YOLO's image folders hold any of the formats trainers read.
  if (options.image_exts == std::vector<std::string>{".jpg"}) {
    input->image_exts = {".jpg", ".jpeg", ".png", ".bmp", ".webp"};
  }
  return read_yolo_classes(disk, in_dir, &input->classes_text, &input->names);
}

}  // namespace

std::string found_line(const InputDataset& input) {
  std::string name(format_name(input.format));
  // The shift is right for lowercase ASCII letters only ("yolo" becomes "YOLO"); a digit or hyphen
  // in a format name would come out as another character.
  for (char& c : name) c = static_cast<char>(c - 'a' + 'A');
  return "annosift: found " + name + ": " + input.layout + "\n";
}

Status find_input(Disk& disk, const std::string& in_dir,
                  const RunOptions& options, InputDataset* input) {
  Status s = find_layout(disk, in_dir, options, input);
  // The VOC export's folders are the output's own then.
  if (s.ok() && input->format == DatasetFormat::voc && options.exports.voc) {
    return Status::Refused(in_dir,
                           "is a VOC dataset, written as one without "
                           "--export=voc");
  }
  return s;
}

InputFormat format_of(Disk& disk, const InputDataset& input,
                      const DatasetDirs& dirs, const RunOptions& options) {
  if (input.format == DatasetFormat::coco) {
    return {std::make_unique<CocoReader>(disk, *input.coco, dirs.jpg_in_dir),
            std::make_unique<CocoEntryWriter>(*input.coco)};
  }
  if (input.format == DatasetFormat::yolo) {
    // YOLO goes through input.exts(), which may hold the widened list, whereas VOC below takes the
    // options' list directly.
    return {std::make_unique<YoloReader>(disk, dirs.xml_in_dir, dirs.jpg_in_dir,
                                         input.exts(options), input.names),
            std::make_unique<YoloLabelWriter>(input.names)};
  }
  return {std::make_unique<VocReader>(disk, dirs.xml_in_dir, dirs.jpg_in_dir,
                                      options.image_exts),
          std::make_unique<VocWriter>()};
}

namespace {

// The bytes written to a staged file.
class StagedSink : public ExportSink {
 public:
  // Holds a reference only, so the staged file must outlive the sink.
  explicit StagedSink(StagedFile& file) : file_(file) {}
  Status write(std::string_view bytes) override { return file_.write(bytes); }

 private:
  StagedFile& file_;
};

}  // namespace

Status write_dataset_files(Disk& disk, const DirHandle& root,
                           const DirHandle& samples, const std::string& out_dir,
                           const InputDataset& input, bool sync) {
  if (input.format == DatasetFormat::voc) return Status();
  const bool coco = input.format == DatasetFormat::coco;
  // An instances file at the root must go through the root handle: samples_name is then the image
  // folder, so `samples` would put it among the images.
  const bool in_samples = coco && !dir_of(input.coco_out).empty();
  const std::string name =
      coco ? std::string(base_name(input.coco_out)) : kClassesFile;
  StagedFile file(disk);
  file.set_sync(sync);
  Status s = file.create(in_samples ? samples : root, name,
                         path_join(out_dir, coco ? input.coco_out : name), 0644,
                         /*keep_existing_mode=*/true);
  if (s.ok() && coco) {
    StagedSink sink(file);
    s = input.coco->write(sink);
  } else if (s.ok()) {
    s = file.write(input.classes_text);
  }
  // Reached only when the whole content was written, so a partly written file is never placed.
  if (s.ok()) s = file.place();
  return s;
}

Status report_dropped_records(const InputDataset& input, ReportFile* report,
                              uint64_t* dropped) {
  *dropped = 0;
  if (input.format != DatasetFormat::coco) return Status();
  Status s;
  // Counting goes on without a report and after a failed append, so *dropped is the full number,
  // while `s` keeps the first error and stops further appends.
  input.coco->each_dropped([&](const CocoDataset::DroppedRecord& record) {
    ++*dropped;
    if (report == nullptr || !s.ok()) return;
    std::string line;
    append_dropped_record(record.array, record.index, record.id,
                          record.file_name, record.fault, record.detail, &line);
    s = report->append(line);
  });
  return s;
}

}  // namespace annosift
