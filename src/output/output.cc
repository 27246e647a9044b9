#include "output/output.h"

#include "annotation/xml_writer.h"
#include "fs/file_ops.h"
#include "fs/path.h"

namespace annosift {
namespace {

bool has_objects(const Document& tree) {
  return tree.find(tree.root(), "object") != Document::kNone;
}

Status stage_annotation(const Document& tree, const std::string& xml_out_file,
                        const std::string& xml_out_dir, std::string* scratch,
                        StagedFile* xml) {
  scratch->clear();
  Status s = write_xml(tree, xml_out_file, scratch);
  if (!s.ok()) return s;
  s = xml->create(xml_out_dir, xml_out_file, 0666,
                  /*keep_existing_mode=*/true);
  if (!s.ok()) return s;
  return xml->write(*scratch);
}

Status stage_image_copy(Disk& disk, const std::string& jpg_out_file,
                        const std::string& jpg_out_dir, PreparedPair* pair) {
  int in_fd = -1;
  Status s = open_regular_file(disk, pair->jpg_in_file, &in_fd,
                               &pair->jpg_in_stat);
  if (!s.ok()) return s;
  const mode_t mode = pair->jpg_in_stat.st_mode & 07777;
  s = pair->jpg.create(jpg_out_dir, jpg_out_file, 0600,
                       /*keep_existing_mode=*/false);
  if (s.ok()) {
    s = copy_contents(disk, in_fd, pair->jpg_in_file, pair->jpg.fd(),
                      jpg_out_file);
  }
  if (s.ok() && disk.Fchmod(pair->jpg.fd(), mode) != 0) {
    s = Status::IoError(jpg_out_file, errno);
  }
  disk.Close(in_fd);
  return s;
}

}  // namespace

Status prepare_cleaned_pair(Disk& disk, const Document& tree,
                            std::string_view name,
                            const std::string& jpg_in_file,
                            const std::string& xml_out_dir,
                            const std::string& jpg_out_dir,
                            std::string* scratch, PreparedPair* pair) {
  pair->kept = has_objects(tree);
  if (!pair->kept) return Status();
  const std::string stem(name);
  Status s = stage_annotation(tree, path_join(xml_out_dir, stem + ".xml"),
                              xml_out_dir, scratch, &pair->xml);
  if (!s.ok()) return s;
  pair->jpg_in_file = jpg_in_file;
  return stage_image_copy(disk, path_join(jpg_out_dir, stem + ".jpg"),
                          jpg_out_dir, pair);
}

Status output_cleaned_pair(PreparedPair* pair, size_t i, size_t num,
                           std::string_view name, RunCounters* counters,
                           Reporter* reporter) {
  if (!pair->kept) {
    ++counters->total_empty_file;
    return reporter->report_entry(i, num, name,
                                  EntryOutcome::all_labels_removed);
  }
  const StagedFile::Source source{&pair->jpg_in_stat, pair->jpg_in_file};
  Status s = pair->jpg.place(&source);
  if (!s.ok()) return s;
  s = pair->xml.place();
  if (!s.ok()) return s;
  return reporter->report_entry(i, num, name, EntryOutcome::copied);
}

}  // namespace annosift
