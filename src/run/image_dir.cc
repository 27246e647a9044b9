/*
 * Lists an image directory once and draws two findings from that pass: the image files that the
 * paired set does not contain, and a note about entries whose stem is there only under an image
 * extension outside the accepted ones. Names without a known image format's extension count for
 * neither. The listing callback gathers orphans, counts per extension and distinct stems; the note
 * is worded from these once the listing has succeeded.
 */
#include "run/image_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "fs/path.h"
#include "image/probe.h"

namespace annosift {
namespace {

constexpr ImageFormat kFormats[] = {ImageFormat::kJpeg, ImageFormat::kPng,
                                    ImageFormat::kGif,  ImageFormat::kBmp,
                                    ImageFormat::kWebp, ImageFormat::kTiff};

// The extension of `name` from its last dot, or "" when it has none (or
// only a leading one).
std::string_view extension_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A name such as ".png" is all stem, so it does not pass as an image; "a.b.png" gives ".png".
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

bool is_image_name(std::string_view name) {
  const std::string_view ext = extension_of(name);
  if (ext.empty()) return false;
  return std::any_of(
      std::begin(kFormats), std::end(kFormats),
      [&](ImageFormat f) { return has_format_extension(f, ext); });
}

std::string counted(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// "a", "a or b", "a, b or c".
std::string joined(const std::vector<std::string>& words,
                   std::string_view last_join) {
  std::string out;
  for (size_t k = 0; k < words.size(); ++k) {
    if (k > 0) out += k + 1 == words.size() ? last_join : ", ";
    out += words[k];
  }
  return out;
}

// One entry, {".png": 1} and accepted ".jpg" give "1 entry had no .jpg image, but <dir> holds 1
// .png file of its stem".
std::string make_note(std::string_view images_dir, uint64_t entries,
                      const std::map<std::string, uint64_t>& by_ext,
                      const std::vector<std::string>& image_exts) {
  std::vector<std::pair<std::string, uint64_t>> exts(by_ext.begin(),
                                                     by_ext.end());
  // The most common first; ties in byte order.
  std::stable_sort(exts.begin(), exts.end(), [](const auto& a, const auto& b) {
    // The map hands over its extensions in byte order and the sort is stable, so comparing counts
    // alone settles ties: .bmp 2, .gif 5, .png 2 becomes .gif, .bmp, .png.
    return a.second > b.second;
  });
  std::vector<std::string> held;
  uint64_t files = 0;
  for (const auto& [ext, n] : exts) {
    held.push_back(std::to_string(n) + " " + ext);
    files += n;
  }
  return "annosift: note: " + counted(entries, "entry", "entries") +
         " had no " + joined(image_exts, " or ") + " image, but " +
         std::string(images_dir) + " holds " + joined(held, " and ") +
         (files == 1 ? " file of " : " files of ") +
         (entries == 1 ? "its stem" : "their stems") + " (see --image-ext)\n";
}

}  // namespace

Status look_at_image_dir(Disk& disk, const std::string& images_dir,
                         const std::vector<std::string>& missing_stems,
                         const std::vector<std::string>& image_exts,
                         const StemSet* paired, ImageDirFindings* found) {
  *found = ImageDirFindings();
  // Holds views into `missing_stems`, which must stay unchanged during the listing.
  const std::unordered_set<std::string_view> missing(missing_stems.begin(),
                                                     missing_stems.end());
  std::map<std::string, uint64_t> by_ext;
  std::unordered_set<std::string> stems_held;
  std::vector<std::string> orphans;
  const int listed =
      disk.ListDir(images_dir.c_str(), [&](std::string_view name) {
        if (!is_image_name(name)) return true;
        // A null `paired` turns the search for orphans off.
        if (paired != nullptr && !paired->contains(name)) {
          orphans.emplace_back(name);
        }
        const std::string_view ext = extension_of(name);
        const std::string_view stem = name.substr(0, name.size() - ext.size());
        // The extension is compared exactly, case included.
        if (!missing.empty() && missing.contains(stem) &&
            std::find(image_exts.begin(), image_exts.end(), ext) ==
                image_exts.end()) {
          ++by_ext[std::string(ext)];
          // A set, since one stem may have several files: a.png and a.bmp are two files but one
          // entry in the note.
          stems_held.emplace(stem);
        }
        return true;
      });
  // On failure `*found` stays as reset above; orphans gathered so far are discarded.
  if (listed != 0) return Status::IoError(images_dir, errno);
  // Makes the result independent of the order in which the directory lists its names.
  std::sort(orphans.begin(), orphans.end());
  found->orphans = std::move(orphans);
  if (!by_ext.empty()) {
    found->note =
        make_note(base_name(images_dir), stems_held.size(), by_ext, image_exts);
  }
  return Status();
}

}  // namespace annosift
