/*
 * Decides which of the three dataset formats a directory holds by probing for each format's marker
 * files and folders. detect_layout lists the root once, runs the finder of each wanted format and
 * accepts the result only when exactly one layout turned up; none or several end in a refusal that
 * says what was seen. A finder that sees nothing of its format leaves its optional empty and still
 * returns an OK status. An error status from a finder ends the detection at once, even when
 * another format was already found.
 */
#include "detect/detect_format.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "fs/path.h"
#include "yolo/data_yaml.h"

namespace annosift {
namespace {

// How much of a JSON file is read to tell an instances file, and the most
// of data.yaml that is read.
constexpr size_t kHead = 1 << 20;
// The most names of the root told in a message.
constexpr size_t kNamesTold = 12;

// Any failure of Stat gives false, not only a missing path, so the finders pass over what they
// cannot examine as if it were absent. The mask is needed because st_mode also carries the
// permission bits.
bool has_type(Disk& disk, const std::string& path, mode_t type) {
  struct stat st;
  return disk.Stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

bool is_dir(Disk& disk, const std::string& path) {
  return has_type(disk, path, S_IFDIR);
}

bool is_file(Disk& disk, const std::string& path) {
  return has_type(disk, path, S_IFREG);
}

// Sorting makes the candidate order and the names told in messages independent of the order the
// directory is listed in.
Status list_sorted(Disk& disk, const std::string& dir,
                   std::vector<std::string>* names) {
  names->clear();
  if (disk.ListDir(dir.c_str(), [&](std::string_view name) {
        names->emplace_back(name);
        return true;
      }) != 0) {
    return Status::IoError(dir, errno);
  }
  std::sort(names->begin(), names->end());
  return Status();
}

// Up to kHead bytes of the file from its start.
Status read_head(Disk& disk, const std::string& path, std::string* text) {
  text->clear();
  const int fd = disk.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return Status::IoError(path, errno);
  text->resize(kHead);
  size_t got = 0;
  // One Read may return fewer bytes than asked for, so reading goes on until the buffer is full or
  // 0 marks the end of the file. A longer file is cut at kHead, and the caller is not told.
  while (got < kHead) {
    const ssize_t n = disk.Read(fd, text->data() + got, kHead - got);
    if (n < 0) {
      // Saved before Close, which may overwrite errno.
      const int err = errno;
      disk.Close(fd);
      return Status::IoError(path, err);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  disk.Close(fd);
  // Drops the unread tail, which resize filled with zero bytes that would otherwise pass for file
  // content.
  text->resize(got);
  return Status();
}

std::optional<DatasetLayout> find_voc(Disk& disk, const std::string& root) {
  if (!is_dir(disk, path_join(root, "Annotations")) ||
      !is_dir(disk, path_join(root, "JPEGImages"))) {
    return std::nullopt;
  }
  // The values follow the struct's field order: format, found, coco_file, image_dir, yaml_file.
  // The ": " after the format's name matters, since layout_words cuts there.
  return DatasetLayout{DatasetFormat::voc, "VOC: Annotations/ and JPEGImages/",
                       "", "", ""};
}

Status find_yolo(Disk& disk, const std::string& root,
                 std::optional<DatasetLayout>* found) {
  // The first of the two that names a split wins; the folder layout below is tried only when
  // neither does.
  for (const char* name : {"data.yaml", "data.yml"}) {
    const std::string path = path_join(root, name);
    if (!is_file(disk, path)) continue;
    std::string text;
    if (Status s = read_head(disk, path, &text); !s.ok()) return s;
    DataYaml yaml;
    // A file that is present but does not parse fails the detection; it is not passed over for the
    // other name or the folders.
    if (Status s = read_data_yaml(text, path, &yaml); !s.ok()) return s;
    if (yaml.train.empty() && yaml.val.empty() && yaml.test.empty()) continue;
    *found = DatasetLayout{DatasetFormat::yolo, std::string("YOLO: ") + name,
                           "", "", name};
    return Status();
  }
  if (is_dir(disk, path_join(root, "images")) &&
      is_dir(disk, path_join(root, "labels")) &&
      is_file(disk, path_join(root, "classes.txt"))) {
    *found =
        DatasetLayout{DatasetFormat::yolo,
                      "YOLO: images/, labels/ and classes.txt", "", "", ""};
  }
  return Status();
}

// The image folder of the instances file `file`: the directory named after
// its last part, at the root or in images/, or images/ itself.
std::string image_dir_of(Disk& disk, const std::string& root,
                         std::string_view file) {
  // For "annotations/instances_val2017.json" the stem is "instances_val2017" and the split
  // "val2017", so val2017, images/val2017 and images are tried in that order. A stem without an
  // underscore is used whole: "train.json" gives "train".
  std::string_view stem = base_name(file);
  stem = stem.substr(0, stem.rfind('.'));
  const size_t cut = stem.rfind('_');
  const std::string split(cut == std::string_view::npos ? stem
                                                        : stem.substr(cut + 1));
  std::vector<std::string> dirs;
  // "annotations.json" would otherwise pick annotations/, the folder searched for JSON files, as
  // its image folder. An empty part, as from "instances_.json", names no folder.
  if (!split.empty() && split != "annotations") {
    dirs = {split, path_join("images", split)};
  }
  dirs.push_back("images");
  for (const std::string& dir : dirs) {
    if (is_dir(disk, path_join(root, dir))) return dir;
  }
  return "";
}

// The JSON files at the root and in annotations/ whose head names
// "images", relative to the root.
Status instances_files(Disk& disk, const std::string& root,
                       const std::vector<std::string>& root_names,
                       std::vector<std::string>* files) {
  std::vector<std::string> candidates;
  for (const std::string& name : root_names) {
    if (name.ends_with(".json")) candidates.push_back(name);
  }
  const std::string annotations = path_join(root, "annotations");
  if (is_dir(disk, annotations)) {
    std::vector<std::string> names;
    if (Status s = list_sorted(disk, annotations, &names); !s.ok()) return s;
    for (const std::string& name : names) {
      if (name.ends_with(".json")) {
        candidates.push_back(path_join("annotations", name));
      }
    }
  }
  for (const std::string& file : candidates) {
    const std::string path = path_join(root, file);
    if (!is_file(disk, path)) continue;
    std::string head;
    if (Status s = read_head(disk, path, &head); !s.ok()) return s;
    // Searched as text, not parsed, because a head cut at kHead need not be complete JSON.
    if (head.find("\"images\"") != std::string::npos) files->push_back(file);
  }
  // Of several, the instances files are the ones meant (COCO's own folder
  // also holds captions and keypoints).
  if (files->size() > 1) {
    std::vector<std::string> instances;
    for (const std::string& file : *files) {
      if (base_name(file).starts_with("instances")) instances.push_back(file);
    }
    // With no such name among them the list stays as it is, and find_coco then refuses it for
    // holding several files.
    if (!instances.empty()) *files = instances;
  }
  return Status();
}

Status find_coco(Disk& disk, const std::string& root,
                 const std::vector<std::string>& root_names,
                 const std::string& coco_file,
                 std::optional<DatasetLayout>* found) {
  std::vector<std::string> files;
  // A file named by the caller skips the search, and its content is not looked at here; it only
  // has to exist as a regular file.
  if (!coco_file.empty()) {
    if (!is_file(disk, coco_file.starts_with('/')
                           ? coco_file
                           : path_join(root, coco_file))) {
      return Status::Refused(coco_file, "no such instances file");
    }
    files.push_back(coco_file);
  } else if (Status s = instances_files(disk, root, root_names, &files);
             !s.ok()) {
    return s;
  }
  if (files.empty()) return Status();
  if (files.size() > 1) {
    std::string named;
    for (const std::string& file : files) {
      named += (named.empty() ? "" : ", ") + file;
    }
    return Status::Refused(root, "several instances files: " + named +
                                     "; name one with --coco=FILE");
  }
  const std::string dir = image_dir_of(disk, root, files[0]);
  if (dir.empty()) {
    // Without an image folder, a file the caller named is an error, while one found by the search
    // only means the root is not COCO, so a stray JSON does not stop the other formats from being
    // accepted.
    if (!coco_file.empty()) {
      return Status::Refused(root, "no image folder for " + files[0] +
                                       ": looked for images/ and the folder "
                                       "named after its last part");
    }
    return Status();
  }
  *found = DatasetLayout{DatasetFormat::coco,
                         "COCO: " + files[0] + " with " + dir + "/", files[0],
                         dir, ""};
  return Status();
}

std::string what_root_holds(Disk& disk, const std::string& root,
                            const std::vector<std::string>& names) {
  if (names.empty()) return "nothing";
  std::string told;
  // With 15 names, the first 12 are told, followed by " and 3 more".
  for (size_t k = 0; k < names.size() && k < kNamesTold; ++k) {
    told += (k ? ", " : "") + names[k];
    if (is_dir(disk, path_join(root, names[k]))) told += "/";
  }
  if (names.size() > kNamesTold) {
    told += " and " + std::to_string(names.size() - kNamesTold) + " more";
  }
  return told;
}

const char* looked_for(DatasetFormat format) {
  switch (format) {
    case DatasetFormat::voc:
      return "Annotations/ and JPEGImages/ (VOC)";
    case DatasetFormat::yolo:
      return "data.yaml naming its splits and names, or images/, labels/ "
             "and classes.txt (YOLO)";
    case DatasetFormat::coco:
      return "an instances JSON at the root or in annotations/ with its "
             "image folder, or --coco=FILE (COCO)";
  }
  return "";
}

}  // namespace

std::string_view format_name(DatasetFormat format) {
  switch (format) {
    case DatasetFormat::voc:
      return "voc";
    case DatasetFormat::yolo:
      return "yolo";
    case DatasetFormat::coco:
      return "coco";
  }
  return "";
}

std::string layout_words(const DatasetLayout& layout) {
  // The first ": " is the one after the format's name, so a later one inside a file name does no
  // harm. "YOLO: data.yaml" has it at 4, and the text from 6 on is "data.yaml".
  const size_t colon = layout.found.find(": ");
  return colon == std::string::npos ? layout.found
                                    : layout.found.substr(colon + 2);
}

Status detect_layout(Disk& disk, const std::string& root,
                     std::optional<DatasetFormat> format,
                     const std::string& coco_file, DatasetLayout* layout) {
  std::vector<std::string> names;
  if (Status s = list_sorted(disk, root, &names); !s.ok()) return s;
  // Without a format every finder runs; with one, only its own does, so `found` can then hold at
  // most one layout.
  const auto wanted = [&](DatasetFormat f) { return !format || *format == f; };
  std::vector<DatasetLayout> found;
  if (wanted(DatasetFormat::voc)) {
    if (auto voc = find_voc(disk, root)) found.push_back(*voc);
  }
  if (wanted(DatasetFormat::yolo)) {
    std::optional<DatasetLayout> yolo;
    if (Status s = find_yolo(disk, root, &yolo); !s.ok()) return s;
    if (yolo) found.push_back(*yolo);
  }
  if (wanted(DatasetFormat::coco)) {
    std::optional<DatasetLayout> coco;
    if (Status s = find_coco(disk, root, names, coco_file, &coco); !s.ok()) {
      return s;
    }
    if (coco) found.push_back(*coco);
  }
  // `*layout` is written only here, so on any failure it keeps what the caller had in it.
  if (found.size() == 1) {
    *layout = found[0];
    return Status();
  }
  if (found.size() > 1) {
    std::string told;
    for (const DatasetLayout& each : found) {
      told += (told.empty() ? "" : "; ") + each.found;
    }
    return Status::Refused(
        root, "layouts of several formats: " + told + "; choose with --format");
  }
  std::string looked;
  for (const DatasetFormat f :
       {DatasetFormat::voc, DatasetFormat::yolo, DatasetFormat::coco}) {
    if (wanted(f))
      looked += std::string(looked.empty() ? "" : "; ") + looked_for(f);
  }
  return Status::Refused(root, "no dataset layout found: looked for " + looked +
                                   "; found " +
                                   what_root_holds(disk, root, names));
}

}  // namespace annosift
