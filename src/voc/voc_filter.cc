/*
 * Cleans a single VOC annotation in memory: a sample is read from the tree and judged, and the
 * resulting edits go back into the same tree. Both entry points end in clean() and differ in where
 * the image size comes from.
 */
#include "voc/voc_filter.h"

#include <utility>

#include "annotation/filter.h"
#include "voc/voc_sample.h"
#include "xml/xml_parser.h"

namespace annosift {
namespace {

// The sample of `tree`, read from `path`, judged and, when that succeeds,
// its edits applied; `size` of none means the declared size.
Status clean(Document* tree, const ImageSize* size, const RuleOptions& options,
             const std::string& path, RunCounters* counters,
             Removals* removals) {
  VocSource source;
  // Reading and editing work on a VocSource, so the tree is lent to one; the second swap hands it
  // back on failure as well.
  std::swap(source.tree, *tree);
  Sample sample;
  read_voc_sample(path, &source, &sample);
  // With a null `size` the declared one is taken only under options.clip; otherwise a default
  // ImageSize is passed.
  const ImageSize taken = size != nullptr ? *size
                          : options.clip  ? sample.declared.size
                                          : ImageSize();
  EditList edits;
  Status s = judge_sample(sample, taken, options, counters, removals, &edits);
  if (s.ok()) apply_voc_edits(edits, &source);
  std::swap(source.tree, *tree);
  return s;
}

}  // namespace

Status judge_objects(Document* tree, ImageSize size, const RuleOptions& options,
                     const std::string& path, RunCounters* counters,
                     Removals* removals) {
  return clean(tree, &size, options, path, counters, removals);
}

Status filter_annotation(Disk& disk, const std::string& xml_in_file,
                         RunCounters* counters, Document* tree,
                         Removals* removals, const RuleOptions& options) {
  Status s = parse_xml_file(disk, xml_in_file, tree);
  if (!s.ok()) return s;
  return clean(tree, nullptr, options, xml_in_file, counters, removals);
}

}  // namespace annosift
