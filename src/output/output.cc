#include "output/output.h"

#include "xml/xml_writer.h"
#include "fs/file_ops.h"

namespace annosift {
namespace {

// The directory that holds `file`.
std::string parent_dir(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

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
  const mode_t mode = copyable_permissions(pair->jpg_in_stat.st_mode);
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
                            const std::string& jpg_in_file,
                            const std::string& xml_out_file,
                            const std::string& jpg_out_file,
                            std::string* scratch, PreparedPair* pair) {
  pair->kept = has_objects(tree);
  if (!pair->kept) return Status();
  Status s = stage_annotation(tree, xml_out_file, parent_dir(xml_out_file),
                              scratch, &pair->xml);
  if (!s.ok()) return s;
  pair->jpg_in_file = jpg_in_file;
  return stage_image_copy(disk, jpg_out_file, parent_dir(jpg_out_file), pair);
}

Status output_cleaned_pair(PreparedPair* pair, size_t i, size_t num,
                           std::string_view name, RunCounters* counters,
                           Reporter* reporter) {
  if (!pair->kept) {
    ++counters->all_labels_removed;
    return reporter->report_entry(i, num, name,
                                  EntryOutcome::all_labels_removed);
  }
  const StagedFile::Source source{&pair->jpg_in_stat, pair->jpg_in_file};
  Status s = pair->jpg.place(&source);
  if (!s.ok()) return s;
  s = pair->xml.place();
  if (!s.ok()) return s;
  ++counters->copied;
  return reporter->report_entry(i, num, name, EntryOutcome::copied);
}

}  // namespace annosift
