#include "run/input_format.h"

#include "fs/path.h"
#include "output/staged_file.h"
#include "voc/voc_dataset.h"
#include "yolo/yolo_dataset.h"

namespace annosift {
namespace {

// find_input() but for the VOC export of a VOC input.
Status find_layout(Disk& disk, const std::string& in_dir,
                   const RunOptions& options, InputDataset* input) {
  if (options.format == DatasetFormat::voc) return Status();
  DatasetLayout layout;
  Status s = detect_layout(disk, in_dir, options.format, "", &layout);
  if (!s.ok()) return options.format ? s : Status();
  if (layout.format != DatasetFormat::yolo) {
    if (!options.format) return Status();
    return Status::Refused(in_dir, layout.found + ": the format is not read");
  }
  if (!layout.yaml_file.empty()) {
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
  if (input.format == DatasetFormat::yolo) {
    return {std::make_unique<YoloReader>(disk, dirs.xml_in_dir, dirs.jpg_in_dir,
                                         input.exts(options), input.names),
            std::make_unique<YoloLabelWriter>(input.names)};
  }
  return {std::make_unique<VocReader>(disk, dirs.xml_in_dir, dirs.jpg_in_dir,
                                      options.image_exts),
          std::make_unique<VocWriter>()};
}

Status write_dataset_files(Disk& disk, const DirHandle& root,
                           const std::string& out_dir,
                           const InputDataset& input, bool sync) {
  if (input.format != DatasetFormat::yolo) return Status();
  StagedFile file(disk);
  file.set_sync(sync);
  Status s = file.create(root, kClassesFile, path_join(out_dir, kClassesFile),
                         0644, /*keep_existing_mode=*/true);
  if (s.ok()) s = file.write(input.classes_text);
  if (s.ok()) s = file.place();
  return s;
}

}  // namespace annosift
