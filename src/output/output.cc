#include "output/output.h"

#include "fs/file_ops.h"
#include "fs/path.h"
#include "image/image_copy.h"

namespace annosift {
namespace {

Status stage_annotation(std::string_view text, const DirHandle& xml_dir,
                        const std::string& xml_out_file, StagedFile* xml) {
  Status s = xml->create(xml_dir, std::string(base_name(xml_out_file)),
                         xml_out_file, 0666, /*keep_existing_mode=*/true);
  if (!s.ok()) return s;
  return xml->write(text);
}

// Copies the image into a new staged file in `dir`, under `name` (`path`
// in messages), with the source's permission bits.
Status stage_image_copy(Disk& disk, const DirHandle& dir,
                        const std::string& name, const std::string& path,
                        PreparedPair* pair) {
  pair->jpg.discard();  // before the directory it may stand in is closed
  const bool opened_here = pair->jpg_in_fd < 0;
  int in_fd = pair->jpg_in_fd;
  Status s;
  if (opened_here) {
    s = open_image(disk, pair->jpg_in_file, &in_fd, &pair->jpg_in_stat);
  } else if (pair->jpg_in_bytes == nullptr &&
             disk.Lseek(in_fd, 0, SEEK_SET) != 0) {
    s = Status::IoError(pair->jpg_in_file, errno);
  }
  if (!s.ok()) return s;
  const mode_t mode = copyable_permissions(pair->jpg_in_stat.st_mode);
  s = pair->jpg.create(dir, name, path, 0600, /*keep_existing_mode=*/false);
  if (s.ok() && pair->jpg_in_bytes != nullptr) {
    s = pair->jpg.write(*pair->jpg_in_bytes);
  } else if (s.ok()) {
    s = copy_image(disk, in_fd, pair->jpg_in_stat, pair->jpg_in_file,
                   pair->jpg.fd(), pair->jpg.final_path());
  }
  // A copy of an image that changed meanwhile may match neither version.
  if (s.ok()) {
    s = check_unchanged(disk, in_fd, pair->jpg_in_stat, pair->jpg_in_file,
                        "copied");
  }
  if (s.ok() && disk.Fchmod(pair->jpg.fd(), mode) != 0) {
    s = Status::IoError(pair->jpg.final_path(), errno);
  }
  if (opened_here) disk.Close(in_fd);
  return s;
}

// Opens, in pair->jpg_dir, a directory standing at the image's output name
// (also through a symbolic link, also on another file system), which is
// then to receive the copy inside it. False when there is none.
bool open_directory_at_name(const OutputDirs& dirs,
                            const std::string& jpg_out_file,
                            PreparedPair* pair) {
  return dirs.jpg.fd() >= 0 &&
         pair->jpg_dir.open(dirs.jpg.fd(), std::string(base_name(jpg_out_file)),
                            jpg_out_file);
}

// Stages the copy inside the directory opened in pair->jpg_dir, under the
// source's file name, so that the copy is made on the file system that
// keeps it.
Status stage_image_copy_inside(Disk& disk, const OutputDirs& dirs,
                               const std::string& jpg_out_file,
                               PreparedPair* pair) {
  const std::string* input = nullptr;
  bool same = false;
  Status s = dirs.input.find(disk, pair->jpg_dir.fd(), pair->jpg_dir.id(),
                             jpg_out_file, &input, &same);
  if (!s.ok()) return s;
  if (input != nullptr) {
    return Status::Refused(jpg_out_file, "is a directory of the input dataset");
  }
  const std::string inner(base_name(pair->jpg_in_file));
  return stage_image_copy(disk, pair->jpg_dir, inner,
                          path_join(jpg_out_file, inner), pair);
}

// Whether the entry has an annotation file of its own to stage and place.
bool has_annotation(const PreparedPair& pair) {
  return pair.with_annotation && !pair.image_only;
}

Status flush_pair(PreparedPair* pair) {
  Status s = has_annotation(*pair) ? pair->xml.flush() : Status();
  if (s.ok()) s = pair->jpg.flush();
  return s;
}

// What staging meets before its first write, without creating anything.
Status judge_pair(Disk& disk, PreparedPair* pair) {
  if (pair->jpg_in_fd >= 0) return Status();  // opened by the caller
  int in_fd = -1;
  Status s = open_image(disk, pair->jpg_in_file, &in_fd, &pair->jpg_in_stat);
  if (s.ok()) disk.Close(in_fd);
  return s;
}

// In the file's turn: a file placed ahead is confirmed, any other placed.
Status place_or_confirm(StagedFile* file, const StagedFile::Source* copy_of) {
  if (file->state() == StagedFile::State::kPlacedAhead) {
    file->confirm();
    return Status();
  }
  return file->place(copy_of);
}

}  // namespace

Status prepare_cleaned_pair(Disk& disk, const std::string* xml_text,
                            const std::string& jpg_in_file,
                            const OutputDirs& dirs,
                            const std::string& xml_out_file,
                            const std::string& jpg_out_file,
                            PreparedPair* pair) {
  pair->kept = xml_text != nullptr;
  if (!pair->kept) return Status();
  if (pair->judge_only) {
    pair->jpg_in_file = jpg_in_file;
    return judge_pair(disk, pair);
  }
  pair->sync = dirs.sync;
  pair->xml.set_sync(dirs.sync);
  pair->jpg.set_sync(dirs.sync);
  Status s;
  if (!has_annotation(*pair)) {
    pair->xml.discard();
  } else {
    s = stage_annotation(*xml_text, dirs.xml, xml_out_file, &pair->xml);
  }
  if (!s.ok()) return s;
  pair->jpg_in_file = jpg_in_file;
  pair->jpg.discard();  // before the directory it may stand in is closed
  pair->jpg_dir.close();
  const std::string name(base_name(jpg_out_file));
  if (pair->place_ahead) {
    // Staged in dirs.jpg without asking first whether a directory stands at
    // the name, which costs a lookup under that directory's lock: a name
    // the copy can take holds none.
    s = stage_image_copy(disk, dirs.jpg, name, jpg_out_file, pair);
    if (s.ok()) {
      // Flushed here, on the thread that staged them, while earlier
      // entries are being put in place; a failed flush is final.
      if (dirs.sync) s = flush_pair(pair);
      if (!s.ok()) return s;
      if (pair->jpg.place_if_absent()) {
        if (has_annotation(*pair)) pair->xml.place_if_absent();
        return s;
      }
    }
    if (!open_directory_at_name(dirs, jpg_out_file, pair)) return s;
  } else if (!open_directory_at_name(dirs, jpg_out_file, pair)) {
    s = stage_image_copy(disk, dirs.jpg, name, jpg_out_file, pair);
    if (s.ok() && dirs.sync) s = flush_pair(pair);
    return s;
  }
  s = stage_image_copy_inside(disk, dirs, jpg_out_file, pair);
  if (s.ok() && dirs.sync) s = flush_pair(pair);
  return s;
}

Status place_cleaned_pair(PreparedPair* pair) {
  if (!pair->kept || pair->judge_only) return Status();
  const StagedFile::Source source{&pair->jpg_in_stat, pair->jpg_in_file};
  Status s = place_or_confirm(&pair->jpg, &source);
  if (s.ok() && pair->sync && pair->jpg_dir.fd() >= 0) {
    s = sync_directory(pair->jpg_dir.disk(), pair->jpg_dir.fd(), ".",
                       pair->jpg_dir.path());
  }
  if (s.ok() && has_annotation(*pair)) {
    s = place_or_confirm(&pair->xml, nullptr);
  }
  return s;
}

void withdraw_cleaned_pair(PreparedPair* pair) {
  // An image is never taken from under its annotation.
  if (pair->image_only || pair->xml.withdraw()) pair->jpg.withdraw();
}

}  // namespace annosift
