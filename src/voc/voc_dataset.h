#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset.h"
#include "fs/disk.h"

namespace annosift {

// A Pascal VOC dataset: the annotations listed in `xml_dir`, each
// <stem>.xml, paired with the image <stem><ext> in `jpg_dir` for the first
// of `image_exts` under which something exists there.
class VocReader : public DatasetReader {
 public:
  VocReader(Disk& disk, std::string xml_dir, std::string jpg_dir,
            std::vector<std::string> image_exts);

  Status list(NameList* names) const override;
  std::string_view stem_of(std::string_view listed) const override;
  std::string pair_image(std::string_view stem) const override;
  std::string sample_path(std::string_view stem) const override;
  std::unique_ptr<SampleSource> new_source() const override;
  // Parses the annotation (parse_xml_file()) and reads its sample
  // (read_voc_sample()); fails only where the parse fails.
  Status read(std::string_view stem, SampleSource* source,
              Sample* sample) const override;

 private:
  Disk& disk_;
  std::string xml_dir_;
  std::string jpg_dir_;
  std::vector<std::string> image_exts_;
};

// Writes a cleaned VOC annotation: the edits applied to the tree the
// reader kept (apply_voc_edits()), written as write_xml() writes it.
class VocWriter : public SampleWriter {
 public:
  std::string file_name(std::string_view stem) const override;
  Status write(const Sample& cleaned, const EditList& edits,
               SampleSource* source, const std::string& path,
               std::string* bytes) const override;
};

}  // namespace annosift
