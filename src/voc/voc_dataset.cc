/*
 * Connects VOC annotation files to the dataset reader and writer interfaces. A read parses the XML
 * into the tree of a VocSource and takes a Sample from it; a write applies the edits to that same
 * tree and serializes it. The source handed to the writer must therefore be the one filled by the
 * read that the edits were made for.
 */
#include "voc/voc_dataset.h"

#include <utility>

#include "base/layout.h"
#include "fs/path.h"
#include "image/pairing.h"
#include "voc/voc_sample.h"
#include "xml/xml_parser.h"
#include "xml/xml_writer.h"

namespace annosift {

VocReader::VocReader(Disk& disk, std::string xml_dir, std::string jpg_dir,
                     std::vector<std::string> image_exts)
    : disk_(disk),
      xml_dir_(std::move(xml_dir)),
      jpg_dir_(std::move(jpg_dir)),
      image_exts_(std::move(image_exts)) {}

Status VocReader::list(NameList* names) const { return names->take(xml_dir_); }

std::string_view VocReader::stem_of(std::string_view listed) const {
  return split_stem(listed);
}

std::string VocReader::pair_image(std::string_view stem) const {
  return paired_image(disk_, jpg_dir_, stem, image_exts_);
}

std::string VocReader::sample_path(std::string_view stem) const {
  return path_join(xml_dir_, annotation_name(stem));
}

std::unique_ptr<SampleSource> VocReader::new_source() const {
  return std::make_unique<VocSource>();
}

Status VocReader::read(std::string_view stem, SampleSource* source,
                       Sample* sample) const {
  // The cast is unchecked, so `source` has to be a VocSource, such as new_source() makes.
  auto* voc = static_cast<VocSource*>(source);
  const std::string path = sample_path(stem);
  Status s = parse_xml_file(disk_, path, &voc->tree);
  if (!s.ok()) return s;
  read_voc_sample(path, voc, sample);
  sample->stem = stem;
  // An object that cannot be read still ends in an OK status here; the caller finds it in
  // sample->unreadable.
  return Status();
}

std::string VocWriter::file_name(std::string_view stem) const {
  return annotation_name(stem);
}

Status VocWriter::write(const Sample&, const EditList& edits,
                        SampleSource* source, const std::string& path,
                        std::string* bytes) const {
  auto* voc = static_cast<VocSource*>(source);
  apply_voc_edits(edits, voc);
  bytes->clear();
  return write_xml(voc->tree, path, bytes);
}

}  // namespace annosift
