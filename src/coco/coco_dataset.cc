/*
 * Turns a COCO instances file into entries that are read, cleaned and written back one image at a
 * time. CocoDataset::read() parses the file, maps the stem of each usable image to its index and
 * marks every image as removed. CocoReader::read() builds a sample from one image's records and
 * notes in a CocoSource which annotation each object came from. CocoEntryWriter::write() uses that
 * list to put the edits back as marks on the records, and finished() settles whether the image
 * stays. CocoDataset::write() comes last: it copies the file from the descriptor still open and
 * applies the marks.
 */
#include "coco/coco_dataset.h"

#include <unistd.h>

#include <cerrno>

#include "base/layout.h"
#include "export/export_box.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "image/pairing.h"

namespace annosift {
namespace {

// A file name an entry can have: one name in the image folder.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Reads the file open as `fd` from its start, in chunks.
ByteSource fd_source(Disk& disk, int fd, const std::string& path) {
  // Copies of the lambda share the flag, so only the first call rewinds. Without the rewind,
  // write() would start where the parse left the descriptor.
  auto started = std::make_shared<bool>(false);
  return
      [&disk, fd, path, started](char* buffer, size_t capacity, size_t* got) {
        if (!*started) {
          *started = true;
          if (disk.Lseek(fd, 0, SEEK_SET) != 0)
            return Status::IoError(path, errno);
        }
        return read_fully(disk, fd, path, buffer, capacity, got);
      };
}

// A bad bbox counts as malformed for the rules. unknown_image has no reason, as resolve() groups
// such an annotation under no image and no sample holds it.
std::optional<RemovalReason> reason_of(CocoFault fault) {
  switch (fault) {
    case CocoFault::malformed:
    case CocoFault::bbox:
      return RemovalReason::malformed;
    case CocoFault::duplicate_id:
      return RemovalReason::duplicate_id;
    case CocoFault::unknown_category:
      return RemovalReason::unknown_category;
    case CocoFault::negative_size:
      return RemovalReason::negative_size;
    case CocoFault::unknown_image:
      break;
  }
  return std::nullopt;
}

// The engine's bounds of a COCO bbox: the COCO export's pixel box
// (x = xmin - 1, width = xmax - xmin + 1) inverted.
Box engine_box(const PlaneBox& box) {
  // A bbox of [10, 20, 30.5, 40] gives 11, 21, 40.5 and 60: only the lower bounds shift by one, as
  // xmax = x + width.
  return {box.x + 1, box.y + 1, box.x + box.width, box.y + box.height};
}

// `box` with the bounds that `edit` moves moved: its edges in COCO's
// coordinates (xmin - 1, ymin - 1, xmax, ymax), so that those it does not
// move keep their values.
PlaneBox moved_box(const PlaneBox& box, const Edit& edit) {
  // With [180, 1, 30, 10] and xmax moved to 200, the edges 180, 1, 210, 11 become 180, 1, 200, 11,
  // which gives [180, 1, 20, 10]. Working on edges keeps the right side in place when only the
  // left one moves.
  double edges[4] = {box.x, box.y, box.x + box.width, box.y + box.height};
  for (int b = 0; b < 4; ++b) {
    if (!(edit.moved & (1u << b))) continue;
    edges[b] = b == kXmin || b == kYmin ? edit.box[b] - 1 : edit.box[b];
  }
  return {edges[0], edges[1], edges[2] - edges[0], edges[3] - edges[1]};
}

}  // namespace

CocoDataset::~CocoDataset() {
  if (fd_ >= 0) disk_.Close(fd_);
}

Status CocoDataset::read() {
  Status s = open_regular_file(disk_, path_, &fd_, &st_);
  if (!s.ok()) return s;
  s = read_coco_file(fd_source(disk_, fd_, path_), path_, &file_);
  // A file altered during the parse would have byte spans that no longer fit it, and write()
  // depends on them.
  if (s.ok()) s = check_unchanged(disk_, fd_, st_, path_, "read");
  if (!s.ok()) return s;
  duplicate_file_.assign(file_.images.size(), false);
  entries_.reserve(file_.images.size());
  for (uint32_t k = 0; k < file_.images.size(); ++k) {
    CocoImage& image = file_.images[k];
    image.removed = true;  // until its entry keeps it
    if (image.fault) continue;
    // The annotations are already tied to their images here, so those of an image refused now are
    // not reported as naming no image.
    if (!is_plain_name(image.file_name)) {
      image.fault = CocoFault::malformed;
      image.fault_detail = "file_name";
      continue;
    }
    // The keys are views into the names in file_.images, so that vector must not grow, nor its
    // names change, from here on. The first image with a stem wins: a.png after a.jpg becomes a
    // duplicate file, though its record has no fault.
    if (!entries_.emplace(split_stem(image.file_name), k).second) {
      duplicate_file_[k] = true;
    }
  }
  for (uint32_t k = 0; k < file_.categories.size(); ++k) {
    const CocoCategory& category = file_.categories[k];
    // emplace() keeps the first of a repeated id or name.
    categories_.emplace(category.id, k);
    category_ids_.emplace(category.name, category.id);
  }
  return Status();
}

bool CocoDataset::is_entry(uint32_t k) const {
  return !file_.images[k].fault && !duplicate_file_[k];
}

CocoImage* CocoDataset::entry(std::string_view name) {
  const auto at = entries_.find(name);
  return at == entries_.end() ? nullptr : &file_.images[at->second];
}

const CocoImage* CocoDataset::entry(std::string_view name) const {
  const auto at = entries_.find(name);
  return at == entries_.end() ? nullptr : &file_.images[at->second];
}

Status CocoDataset::each_entry(
    const std::function<Status(std::string_view)>& add) const {
  for (uint32_t k = 0; k < file_.images.size(); ++k) {
    if (!is_entry(k)) continue;
    if (Status s = add(file_.images[k].file_name); !s.ok()) return s;
  }
  return Status();
}

const std::string* CocoDataset::category_name(int64_t id) const {
  const auto at = categories_.find(id);
  return at == categories_.end() ? nullptr : &file_.categories[at->second].name;
}

const int64_t* CocoDataset::category_id(std::string_view name) const {
  const auto at = category_ids_.find(name);
  return at == category_ids_.end() ? nullptr : &at->second;
}

void CocoDataset::each_dropped(
    const std::function<void(const DroppedRecord&)>& visit) const {
  for (uint32_t k = 0; k < file_.images.size(); ++k) {
    const CocoImage& image = file_.images[k];
    if (is_entry(k)) continue;
    const bool has_id =
        !image.fault || image.fault_detail != std::string_view("id");
    DroppedRecord record{
        "images",
        k,
        image.fault_detail == std::string_view("file_name") &&
                image.file_name.empty()
            ? nullptr
            : &image.file_name,
        has_id ? std::optional<int64_t>(image.id) : std::nullopt,
        image.fault ? coco_fault_name(*image.fault) : "duplicate_file",
        image.fault == CocoFault::malformed ? image.fault_detail : ""};
    visit(record);
  }
  for (uint32_t k = 0; k < file_.annotations.size(); ++k) {
    const CocoAnnotation& a = file_.annotations[k];
    // What names a known image goes or stays with that image. The others have a fault, so it can
    // be dereferenced below: resolve() set unknown_image, or end_record() found a key missing.
    if (a.names_image && a.fault != CocoFault::unknown_image) continue;
    const bool has_id = a.fault_detail != std::string_view("id");
    visit({"annotations", k, nullptr,
           has_id ? std::optional<int64_t>(a.id) : std::nullopt,
           coco_fault_name(*a.fault),
           a.fault == CocoFault::malformed ? a.fault_detail : ""});
  }
}

void CocoDataset::forget_entry(CocoImage* image) {
  image->new_size.reset();
  // The pointer must come from entry(), as the index is its distance from the first image.
  // image_starts[k] to image_starts[k + 1] bounds the image's slice of by_image, and an annotation
  // lies in one slice at most, so writers of different entries touch different records.
  const uint32_t k = static_cast<uint32_t>(image - file_.images.data());
  for (uint32_t n = file_.image_starts[k]; n < file_.image_starts[k + 1]; ++n) {
    CocoAnnotation& a = file_.annotations[file_.by_image[n]];
    a.removed.reset();
    a.new_box.reset();
    a.new_category_id.reset();
  }
}

Status CocoDataset::write(ExportSink& sink) {
  // Checked before the copy, so that nothing is put out from a changed file, and again after it,
  // to catch a change while it was being read.
  Status s = check_unchanged(disk_, fd_, st_, path_, "read");
  if (s.ok()) {
    // The entries decide which images stay: an image whose entry was
    // written stays, with its annotations or (--keep-empty) without.
    s = write_cleaned_coco(file_, /*keep_empty=*/true,
                           fd_source(disk_, fd_, path_), path_, sink);
  }
  if (s.ok()) s = check_unchanged(disk_, fd_, st_, path_, "read");
  return s;
}

Status CocoReader::list(NameList* names) const {
  return dataset_.each_entry([&](std::string_view name) {
    return names->add_name(dataset_.path(), name);
  });
}

std::string_view CocoReader::stem_of(std::string_view listed) const {
  return split_stem(listed);
}

std::string CocoReader::pair_image(std::string_view stem) const {
  const CocoImage* image = dataset_.entry(stem);
  if (image == nullptr) return "";
  return paired_image(disk_, images_dir_, image->file_name, {""});
}

std::string CocoReader::sample_path(std::string_view) const {
  return dataset_.path();
}

std::unique_ptr<SampleSource> CocoReader::new_source() const {
  return std::make_unique<CocoSource>();
}

Status CocoReader::read(std::string_view stem, SampleSource* source,
                        Sample* sample) const {
  auto* coco = static_cast<CocoSource*>(source);
  const CocoImage* image = dataset_.entry(stem);
  if (image == nullptr) {
    return Status::BadContent(dataset_.path(),
                              "no image has the stem " + std::string(stem));
  }
  const CocoFile& file = dataset_.file();
  *sample = Sample();
  sample->stem = stem;
  sample->path = dataset_.path();
  sample->edges_bind = true;
  sample->declared.width = image->width_text;
  sample->declared.height = image->height_text;
  sample->declared.size = whole_size(image->width_text.value_or(""),
                                     image->height_text.value_or(""));
  const uint32_t k = static_cast<uint32_t>(image - file.images.data());
  // A source may serve one sample after another, so the last one's indices are cleared. From here
  // annotation_of[i] belongs to objects[i], faulty annotations included, and
  // CocoEntryWriter::write() finds the record by it.
  coco->annotation_of.clear();
  for (uint32_t n = file.image_starts[k]; n < file.image_starts[k + 1]; ++n) {
    const uint32_t index = file.by_image[n];
    const CocoAnnotation& a = file.annotations[index];
    coco->annotation_of.push_back(index);
    SampleObject object;
    object.position = n - file.image_starts[k] + 1;
    if (a.fault) object.fault = reason_of(*a.fault);
    if (const std::string* name = dataset_.category_name(a.category_id)) {
      object.label = *name;
    }
    // A bbox that was not four finite numbers gives no box to convert; the fault alone decides
    // about the object.
    if (!a.fault || *a.fault != CocoFault::bbox) {
      object.box = engine_box(a.box);
      for (int b = 0; b < 4; ++b) {
        append_shortest_decimal(object.box[b], &object.box_texts[b]);
      }
    }
    sample->objects.push_back(std::move(object));
  }
  return Status();
}

std::string CocoEntryWriter::file_name(std::string_view stem) const {
  return std::string(stem);
}

Status CocoEntryWriter::write(const Sample& cleaned, const EditList& edits,
                              SampleSource* source, const std::string& path,
                              std::string*) const {
  auto* coco = static_cast<CocoSource*>(source);
  CocoImage* image = dataset_.entry(cleaned.stem);
  if (image == nullptr) {
    return Status::BadContent(path, "no image has the stem " + cleaned.stem);
  }
  // Marks of an earlier writing must go first: set_bounds builds on new_box, and an annotation
  // removed last time may be kept now.
  dataset_.forget_entry(image);
  CocoFile& file = dataset_.file();
  for (const Edit& edit : edits.edits) {
    if (edit.kind == Edit::Kind::set_size) {
      image->new_size = ImageSize{static_cast<double>(edit.width),
                                  static_cast<double>(edit.height)};
      continue;
    }
    CocoAnnotation& a = file.annotations[coco->annotation_of[edit.object]];
    switch (edit.kind) {
      case Edit::Kind::remove:
        a.removed = edit.reason;
        break;
      case Edit::Kind::set_bounds:
        // A second bounds edit of one object starts from the box the first one left.
        a.new_box = moved_box(a.new_box ? *a.new_box : a.box, edit);
        break;
      case Edit::Kind::rename: {
        const int64_t* id = dataset_.category_id(edit.label);
        if (id == nullptr) {
          // Marks made by the edits before this one stay, so the image must be dropped through
          // finished().
          return Status::BadContent(path, "annotation " + std::to_string(a.id) +
                                              ": category '" + edit.label +
                                              "' is not among the categories");
        }
        a.new_category_id = *id;
        break;
      }
      case Edit::Kind::set_size:
        break;
    }
  }
  return Status();
}

void CocoEntryWriter::finished(std::string_view stem,
                               EntryOutcome outcome) const {
  CocoImage* image = dataset_.entry(stem);
  if (image == nullptr) return;
  // The last call decides: an image reported as copied and later as a duplicate goes after all.
  image->removed =
      outcome != EntryOutcome::copied && outcome != EntryOutcome::kept_empty;
}

}  // namespace annosift
