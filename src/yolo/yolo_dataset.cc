/*
 * Reads YOLO label files into samples with pixel boxes and writes the edited files back. For a
 * stem, YoloReader::read() keeps the file's text and lines in a YoloSource and makes an object of
 * each box line; the edits made for that sample then reach YoloLabelWriter::write(), which finds
 * their lines through `line_of`. write() therefore needs the source just as read() filled it for
 * the same sample, and it changes the lines there. The lines are views into the source's text, so
 * that text has to stay unchanged as long as they are used.
 */
#include "yolo/yolo_dataset.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "base/layout.h"
#include "export/export_box.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "image/image_copy.h"
#include "image/pairing.h"
#include "image/probe.h"
#include "yolo/data_yaml.h"

namespace annosift {
namespace {

// The most a label file may hold; a larger one is no label file.
constexpr uint64_t kMaxLabelBytes = uint64_t{64} << 20;

// Holds the dot, as it is appended directly to a stem.
constexpr char kLabelExt[] = ".txt";

// What a background image's listed name starts with.
constexpr char kBackgroundMark = '/';

Status read_whole_file(Disk& disk, const std::string& path, std::string* text) {
  int fd = -1;
  struct stat st;
  Status s = open_regular_file(disk, path, &fd, &st);
  if (!s.ok()) return s;
  // Checked before the text is resized, so that an oversized file does not cost its size in
  // memory. This return has to close the descriptor itself.
  if (static_cast<uint64_t>(st.st_size) > kMaxLabelBytes) {
    disk.Close(fd);
    return Status::BadContent(path, "larger than 64 MiB");
  }
  text->resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  s = read_fully(disk, fd, path, text->data(), text->size(), &got);
  // Needs the descriptor still open and the `st` taken at opening, so it comes after the read and
  // before the close.
  if (s.ok()) s = check_unchanged(disk, fd, st, path, "read");
  disk.Close(fd);
  // Cuts the text to the bytes that were really read, on failure too.
  text->resize(got);
  return s;
}

// The size the image `path` is shown at, from its header.
Status shown_size(Disk& disk, const std::string& path, ImageSize* size) {
  int fd = -1;
  struct stat st;
  Status s = open_image(disk, path, &fd, &st);
  if (!s.ok()) return s;
  FileImageBytes bytes(disk, fd, st, path);
  ImageInfo info;
  // The bytes are read through `fd`, so it is closed only after the probe, and before the status
  // is looked at, so that a failed probe closes it as well.
  s = probe_image(bytes, path, &info);
  disk.Close(fd);
  if (!s.ok()) return s;
  const PixelSize shown = oriented_size(info);
  *size = {static_cast<double>(shown.width), static_cast<double>(shown.height)};
  return Status();
}

// The bounds of the engine's box for the centre and size `v` (fractions of
// an image of `size`): the export's pixel box, x = xmin - 1 and width =
// xmax - xmin + 1, inverted.
Box engine_box(const double v[4], ImageSize size) {
  // Bounds count from 1 and include both ends. With a width of 200, centre 0.5 and size 0.2 give x
  // = 80 and width = 40, so xmin is 81 and xmax 120.
  const double x = (v[0] - v[2] / 2) * size.width;
  const double y = (v[1] - v[3] / 2) * size.height;
  const double width = v[2] * size.width;
  const double height = v[3] * size.height;
  return {x + 1, y + 1, x + width, y + height};
}

// The centre and size, in fractions of an image of `size`, of `box`.
void normalised_values(const Box& box, ImageSize size, double v[4]) {
  // Undoes engine_box(): 81 and 120 give x = 80 and width = 40, so centre 0.5 and size 0.2 at a
  // width of 200. The size must not be zero, as it divides each value.
  const double x = box[kXmin] - 1;
  const double y = box[kYmin] - 1;
  const double width = box[kXmax] - box[kXmin] + 1;
  const double height = box[kYmax] - box[kYmin] + 1;
  v[0] = (x + width / 2) / size.width;
  v[1] = (y + height / 2) / size.height;
  v[2] = width / size.width;
  v[3] = height / size.height;
}

// The object of a line that reads as no box: no label, its text as its
// first bound's, removed by the rules as malformed.
SampleObject malformed_object(const LabelLine& line) {
  SampleObject object;
  object.position = line.number;
  object.fault = RemovalReason::malformed;
  std::string_view text = line.text;
  // The line's ending is no part of what was written in it, so it is left out of the text that is
  // reported.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  object.box_texts[0] = std::string(text);
  return object;
}

}  // namespace

Status read_yolo_classes(Disk& disk, const std::string& root, std::string* text,
                         std::vector<std::string>* names) {
  const std::string path = path_join(root, kClassesFile);
  Status s = read_whole_file(disk, path, text);
  // Runs only once the file has been read; after a failed read `*names` is left alone.
  if (s.ok()) s = read_class_names(*text, path, names);
  return s;
}

YoloReader::YoloReader(Disk& disk, std::string labels_dir,
                       std::string images_dir,
                       std::vector<std::string> image_exts,
                       std::vector<std::string> names)
    : disk_(disk),
      labels_dir_(std::move(labels_dir)),
      images_dir_(std::move(images_dir)),
      image_exts_(std::move(image_exts)),
      names_(std::move(names)) {}

Status YoloReader::list(NameList* names) const {
  Status s = names->take(labels_dir_);
  if (!s.ok()) return s;
  std::string label;
  // Accepts an image only when its extension is one of `image_exts_`, compared exactly, and no
  // <stem>.txt exists. `label` lives outside the lambda so that its memory is used again for each
  // name.
  const auto background = [&](std::string_view name) {
    const std::string_view stem = split_stem(name);
    const std::string_view ext = name.substr(stem.size());
    if (std::find(image_exts_.begin(), image_exts_.end(), ext) ==
        image_exts_.end()) {
      return false;
    }
    label.assign(stem);
    label += kLabelExt;
    return !path_exists(disk_, path_join(labels_dir_, label));
  };
  // The mark put before each name is what stem_of() and background_image() later tell these
  // entries by.
  return names->take(images_dir_, background,
                     std::string_view(&kBackgroundMark, 1));
}

// The result is a view into `listed` and lives no longer than it.
std::string_view YoloReader::stem_of(std::string_view listed) const {
  if (listed.starts_with(kBackgroundMark)) listed.remove_prefix(1);
  return split_stem(listed);
}

std::optional<std::string_view> YoloReader::background_image(
    std::string_view listed) const {
  if (!listed.starts_with(kBackgroundMark)) return std::nullopt;
  return listed.substr(1);
}

std::string YoloReader::pair_image(std::string_view stem) const {
  return paired_image(disk_, images_dir_, stem, image_exts_);
}

std::string YoloReader::sample_path(std::string_view stem) const {
  return path_join(labels_dir_, std::string(stem) + kLabelExt);
}

std::unique_ptr<SampleSource> YoloReader::new_source() const {
  // read() and write() cast their source to YoloSource without a check, so the source they are
  // given has to be one made here.
  return std::make_unique<YoloSource>();
}

Status YoloReader::read(std::string_view stem, SampleSource* source,
                        Sample* sample) const {
  auto* yolo = static_cast<YoloSource*>(source);
  const std::string path = sample_path(stem);
  Status s = read_whole_file(disk_, path, &yolo->text);
  if (s.ok()) {
    // Passing the number of names as the class count is what keeps names_[line.class_index] below
    // in range for each line without a fault.
    s = read_label_lines(yolo->text, names_.size(), path, &yolo->lines);
  }
  if (!s.ok()) return s;
  const std::string image = pair_image(stem);
  // The values are fractions, so without an image there is no size to turn them into pixels.
  if (image.empty()) {
    return Status::BadContent(path, "no image to take the size from");
  }
  s = shown_size(disk_, path_join(images_dir_, image), &yolo->size);
  if (!s.ok()) return s;
  *sample = Sample();
  sample->stem = stem;
  sample->path = path;
  sample->edges_bind = true;
  const std::string width = whole_text(yolo->size.width);
  const std::string height = whole_text(yolo->size.height);
  sample->declared = {width, height, yolo->size};
  // The source may have served another file before, and its old indices would point at the wrong
  // lines.
  yolo->line_of.clear();
  for (size_t k = 0; k < yolo->lines.size(); ++k) {
    const LabelLine& line = yolo->lines[k];
    if (line.kind == LabelLine::Kind::polygon) ++sample->unjudged;
    if (line.kind != LabelLine::Kind::box) continue;
    // Done before the fault is looked at, because a malformed line becomes an object too:
    // `line_of` and `objects` must grow together. A blank line, a box, a polygon and a box give
    // {1, 3}.
    yolo->line_of.push_back(k);
    if (line.fault) {
      sample->objects.push_back(malformed_object(line));
      continue;
    }
    SampleObject object;
    object.position = line.number;
    object.label = names_[line.class_index];
    object.box = engine_box(line.values, yolo->size);
    // The texts are made from the converted pixel bounds, since the file itself holds only
    // fractions.
    for (int b = 0; b < 4; ++b) {
      std::string text;
      append_shortest_decimal(object.box[b], &text);
      object.box_texts[b] = std::move(text);
    }
    sample->objects.push_back(std::move(object));
  }
  // A malformed line counts as an object, so a file with only faulty lines is no background.
  sample->background = sample->objects.empty() && sample->unjudged == 0;
  return Status();
}

std::string YoloLabelWriter::file_name(std::string_view stem) const {
  return std::string(stem) + kLabelExt;
}

Status YoloLabelWriter::write(const Sample&, const EditList& edits,
                              SampleSource* source, const std::string& path,
                              std::string* bytes) const {
  auto* yolo = static_cast<YoloSource*>(source);
  for (const Edit& edit : edits.edits) {
    // `edit.object` counts the sample's objects, not the file's lines, so it has to go through
    // `line_of`.
    LabelLine& line = yolo->lines[yolo->line_of[edit.object]];
    switch (edit.kind) {
      case Edit::Kind::remove:
        // Makes kept() false, which leaves the line out of the cleaned text.
        line.removed = edit.reason;
        break;
      case Edit::Kind::set_bounds: {
        // Starts from the line's own box and takes over only the bounds whose bit is set in
        // `moved`. For 171 to 210 at a width of 200, moving xmax to 200 leaves a width of 30,
        // written as centre 0.925 and size 0.15.
        Box box = engine_box(line.values, yolo->size);
        for (int b = 0; b < 4; ++b) {
          if (edit.moved & (1u << b)) box[b] = edit.box[b];
        }
        normalised_values(box, yolo->size, line.values);
        // The mark makes cleaned_label_text() write the values; without it the old bytes of the
        // line would be copied.
        line.clipped = true;
        break;
      }
      case Edit::Kind::rename: {
        // The first of equal names is taken. On a miss the return leaves `*bytes` unset, while
        // edits already made stay in the source's lines.
        const auto at = std::find(names_.begin(), names_.end(), edit.label);
        if (at == names_.end()) {
          return Status::BadContent(
              path, "line " + std::to_string(line.number) + ": class '" +
                        edit.label + "' is not among the names");
        }
        line.class_index = static_cast<uint64_t>(at - names_.begin());
        // Nothing was moved, but the mark is needed to have the line written anew with its new
        // class; its values come out with six decimals as well.
        line.clipped = true;
        break;
      }
      case Edit::Kind::set_size:
        break;  // a label file holds no size
    }
  }
  *bytes = cleaned_label_text(yolo->lines);
  return Status();
}

}  // namespace annosift
