#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/outcome.h"
#include "base/status.h"
#include "fs/name_list.h"
#include "sample/edits.h"
#include "sample/sample.h"

namespace annosift {

// Where a reader keeps, on one thread, what it read of the last sample, for
// the writer of the same format (VOC keeps the document tree); reused from
// entry to entry.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
};

// How a run reads the dataset at its input root, in one format. Every
// call but list() may be made on several threads at once, each with a
// SampleSource of its own.
class DatasetReader {
 public:
  virtual ~DatasetReader() = default;

  // Lists the dataset's entries into `*names`, once, in listing order. A
  // failure names what could not be listed.
  virtual Status list(NameList* names) const = 0;

  // The stem of the entry listed as `listed`: what its image, its output
  // files and its lines are named after.
  virtual std::string_view stem_of(std::string_view listed) const = 0;

  // The file name of the image that pairs with `stem`, or "" when none.
  virtual std::string pair_image(std::string_view stem) const = 0;

  // Where the entry listed as `listed` is an image that no sample file
  // names (YOLO's background image, copied as it is), its file name.
  virtual std::optional<std::string_view> background_image(
      std::string_view listed) const {
    (void)listed;
    return std::nullopt;
  }

  // What becomes of an entry whose sample file has no image: VOC's
  // image_missing, YOLO's orphan_label.
  virtual EntryOutcome without_image() const {
    return EntryOutcome::image_missing;
  }

  // The path of the file the sample of `stem` is read from.
  virtual std::string sample_path(std::string_view stem) const = 0;

  virtual std::unique_ptr<SampleSource> new_source() const = 0;

  // Reads the sample of `stem` into `*sample` (its objects, its declared
  // size, its stem and path; image, findings and frame are the caller's)
  // and keeps in `*source` what its writer needs. Fails (naming the
  // sample's path) when the file cannot be read or does not hold a sample
  // the rules can judge; `*sample` is then unspecified.
  virtual Status read(std::string_view stem, SampleSource* source,
                      Sample* sample) const = 0;
};

// Writes one cleaned sample as a file of its own (VOC's annotation), on
// any thread.
class SampleWriter {
 public:
  virtual ~SampleWriter() = default;

  // Whether each kept sample is a file of its own beside its image; a
  // format of one annotation file for the whole dataset (COCO) keeps what
  // write() decided and writes that file once, after the entries.
  virtual bool writes_files() const { return true; }

  // Told, on the thread that finishes the entries, of each entry whose
  // outcome took effect, after its write() if any: whether its sample
  // stays in the output is decided only here (an entry written may still
  // be dropped in its turn, as a copy of another image).
  virtual void finished(std::string_view /*stem*/,
                        EntryOutcome /*outcome*/) const {}

  // The file name of the sample of `stem` in its output directory.
  virtual std::string file_name(std::string_view stem) const = 0;

  // Sets `*bytes` to the file of `cleaned`: `edits` applied to what
  // `source` kept of the sample as read (which it may change), so that
  // everything the edits do not touch passes through as it was read.
  // `path` names the file to be written in messages. Fails when the sample
  // cannot be written in the format.
  virtual Status write(const Sample& cleaned, const EditList& edits,
                       SampleSource* source, const std::string& path,
                       std::string* bytes) const = 0;
};

}  // namespace annosift
