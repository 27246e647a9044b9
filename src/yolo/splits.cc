/*
 * Turns the places a data.yaml names into pairs of image and label folders relative to the
 * dataset's root. yolo_splits() first settles the folder that relative places start from, then
 * brings each place to a tidy relative path, checks it on disk and derives its labels folder. The
 * first place that fails ends the work with a refusal, and `*splits` then holds those found before
 * it.
 */
#include "yolo/splits.h"

#include <sys/stat.h>

#include <algorithm>

#include "fs/path.h"

namespace annosift {
namespace {

bool is_dir(Disk& disk, const std::string& path) {
  struct stat st;
  return disk.Stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `place` without "./" parts and a trailing '/'.
std::string tidy(std::string_view place) {
  // Empty parts go as well, so "./set//images/" becomes "set/images". A leading '/' is lost with
  // them, which is why callers cut the root off an absolute place first. ".." parts are kept for
  // the callers to look at.
  std::string out;
  size_t at = 0;
  while (at <= place.size()) {
    size_t end = place.find('/', at);
    if (end == std::string_view::npos) end = place.size();
    const std::string_view part = place.substr(at, end - at);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    at = end + 1;
  }
  return out;
}

// The folder relative places are taken from, relative to the root: `path`
// where it names a folder inside it, else the root itself ("").
std::string base_of(Disk& disk, const std::string& root, const DataYaml& yaml) {
  if (!yaml.path) return "";
  const std::string& path = yaml.path->value;
  std::string relative;
  if (path.starts_with('/')) {
    // The added "/" keeps a sibling out: "/data/set2" starts with "/data/set" but is not inside
    // it.
    if (path != root && !path.starts_with(root + "/")) return "";
    relative = tidy(path.substr(root.size()));
  } else {
    relative = tidy(path);
  }
  // A `path` such as "../datasets/coco8" is not refused: the root stands in for it.
  if (relative.starts_with("..")) return "";
  return is_dir(disk, path_join(root, relative)) ? relative : "";
}

// The labels folder of `images`: its last "images" part made "labels".
std::string labels_of(const std::string& images) {
  const std::string part = "images";
  size_t at = images.rfind(part);
  while (at != std::string::npos) {
    // Only a whole part counts. In "images/images_old" the last match is followed by '_', so the
    // search goes on to the left and gives "labels/images_old".
    const bool starts = at == 0 || images[at - 1] == '/';
    const bool ends =
        at + part.size() == images.size() || images[at + part.size()] == '/';
    if (starts && ends) {
      return images.substr(0, at) + "labels" + images.substr(at + part.size());
    }
    // At 0 the next start, at - 1, would wrap to the largest size_t and the search would begin
    // again from the end without stopping.
    if (at == 0) break;
    at = images.rfind(part, at - 1);
  }
  return "";
}

Status refuse(const std::string& yaml_file, const char* split,
              const std::string& place, const std::string& cause) {
  // The place is given as the yaml writes it, not tidied, so that the user can find it there.
  return Status::Refused(yaml_file,
                         std::string(split) + ": " + place + ": " + cause);
}

}  // namespace

Status yolo_splits(Disk& disk, const std::string& root,
                   const std::string& yaml_file, const DataYaml& yaml,
                   std::vector<YoloSplit>* splits) {
  splits->clear();
  const std::string base = base_of(disk, root, yaml);
  const std::pair<const char*, const std::vector<YamlPlace>*> named[] = {
      {"train", &yaml.train}, {"val", &yaml.val}, {"test", &yaml.test}};
  for (const auto& [name, places] : named) {
    for (const YamlPlace& place : *places) {
      const std::string& value = place.value;
      std::string images;
      if (value.starts_with('/')) {
        if (value != root && !value.starts_with(root + "/")) {
          return refuse(yaml_file, name, value, "outside the dataset");
        }
        images = tidy(value.substr(root.size()));
      } else {
        images = tidy(path_join(base, value));
        // "../train/images" is tried as written first; when that is no folder, one "../" is
        // dropped and it becomes "train/images". Only one goes, so "../../images" still starts
        // with ".." and is refused below.
        if (!is_dir(disk, path_join(root, images)) &&
            value.starts_with("../")) {
          images = tidy(path_join(base, value.substr(3)));
        }
      }
      if (images.starts_with("..")) {
        return refuse(yaml_file, name, value, "outside the dataset");
      }
      // Tested before the folder check, so that a list gets its own cause and not "no such
      // folder".
      if (value.ends_with(".txt")) {
        return refuse(yaml_file, name, value,
                      "a list of images, which annosift does not read");
      }
      if (!is_dir(disk, path_join(root, images))) {
        return refuse(yaml_file, name, value, "no such folder");
      }
      const std::string labels = labels_of(images);
      if (labels.empty()) {
        return refuse(yaml_file, name, value,
                      "no 'images' part to find its labels by");
      }
      // The tidied paths are compared, so "images/train/" and "images/train" are one folder, and
      // the split that came first keeps it.
      const bool seen = std::any_of(
          splits->begin(), splits->end(),
          [&](const YoloSplit& split) { return split.images == images; });
      if (!seen) splits->push_back({name, images, labels});
    }
  }
  return Status();
}

}  // namespace annosift
