// Fuzz target for the annotation path: a document is parsed from memory and,
// through the file reader, by the real filter; the filter's removals and
// counts are checked against an independent walk over the parsed tree; the
// filtered tree is written and the output must parse back to the same tree.
// The filter then runs again with every rule switched on, and what it keeps
// must pass each rule (check_rules()).
//
// Invariants, for every input:
//   - no crash, leak or undefined behaviour (ASan/UBSan);
//   - the file reader and the in-memory parser agree: both accept, or both
//     fail with the same cause at the same line and column;
//   - the filter fails exactly when some root-level object has no usable
//     box, naming the first such object, and leaves the counters alone then;
//     otherwise it removes exactly the objects whose verdict is not `keep`
//     and counts the invalid ones;
//   - writing fails only for a name outside US-ASCII; otherwise the output
//     is US-ASCII, starts with '<', parses back to the filtered tree (tags,
//     namespaced flags, attributes, text and tails; the root's tail is never
//     written) and writes again to the same bytes;
//   - with every rule on, the filter fails only where the plain one does,
//     every object it keeps passes each rule, its counts and records add
//     up, and its output parses back to the tree it left.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "annotation/classify.h"
#include "base/run_counters.h"
#include "fs/forwarding_disk.h"
#include "fuzz_check.h"
#include "sample/coordinate.h"
#include "voc/voc_filter.h"
#include "voc/voc_sample.h"
#include "xml/xml_parser.h"
#include "xml/xml_tree.h"
#include "xml/xml_writer.h"

namespace annosift {
namespace {

using Id = Document::Id;

constexpr const char* kPath = "fuzz-input/doc.xml";

// The real file system, except that the annotation the filter opens is the
// current input, held in a memory file, and that reads come back short.
class MemoryDisk : public ForwardingDisk {
 public:
  MemoryDisk() : ForwardingDisk(RealDisk()) {
    memfd_ = ::memfd_create("annosift-fuzz-input", MFD_CLOEXEC);
    FUZZ_CHECK(memfd_ >= 0, std::strerror(errno));
    memfd_path_ = "/proc/self/fd/" + std::to_string(memfd_);
  }

  void load(std::string_view data) {
    FUZZ_CHECK(::ftruncate(memfd_, 0) == 0, std::strerror(errno));
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::pwrite(memfd_, data.data() + done, data.size() - done,
                                 static_cast<off_t>(done));
      FUZZ_CHECK(n > 0, std::strerror(errno));
      done += static_cast<size_t>(n);
    }
    // Every document takes at least three reads, so the reader always has
    // to continue short ones.
    max_read_ = 1 + data.size() / 3;
  }

  int Open(const char* path, int flags, mode_t mode) override {
    if (std::strcmp(path, kPath) == 0) path = memfd_path_.c_str();
    return ForwardingDisk::Open(path, flags, mode);
  }
  ssize_t Read(int fd, void* buf, size_t count) override {
    return ForwardingDisk::Read(fd, buf, std::min(count, max_read_));
  }

 private:
  int memfd_ = -1;
  std::string memfd_path_;
  size_t max_read_ = 0;
};

// The next element after `id` in document order among those reachable from
// the root, or kNone.
Id next_in_order(const Document& doc, Id id) {
  if (doc.element(id).first_child != Document::kNone) {
    return doc.element(id).first_child;
  }
  while (id != doc.root()) {
    if (doc.element(id).next_sibling != Document::kNone) {
      return doc.element(id).next_sibling;
    }
    id = doc.element(id).parent;
  }
  return Document::kNone;
}

std::string shown(std::string_view s) { return quoted(s, 200); }

// Empty when the reachable trees are the same; otherwise where they differ.
// Two walks in document order that agree on every element's content and on
// where each has a first child and a next sibling see the same shape.
std::string tree_difference(const Document& a, const Document& b) {
  if (a.empty() || b.empty()) {
    return a.empty() == b.empty() ? "" : "one document is empty";
  }
  Id x = a.root();
  Id y = b.root();
  for (size_t n = 0; x != Document::kNone || y != Document::kNone; ++n) {
    const std::string at = "element " + std::to_string(n) + " ";
    if (x == Document::kNone || y == Document::kNone) {
      return at + "exists in one tree only";
    }
    const Document::Element& e = a.element(x);
    const Document::Element& f = b.element(y);
    if (a.tag(x) != b.tag(y))
      return at + shown(a.tag(x)) + " vs " + shown(b.tag(y));
    if (e.namespaced != f.namespaced) return at + "namespaced flag";
    if (e.attribute_count != f.attribute_count) return at + "attribute count";
    for (uint32_t k = 0; k < e.attribute_count; ++k) {
      const Document::Attribute& p = a.attribute(x, k);
      const Document::Attribute& q = b.attribute(y, k);
      if (a.str(p.name) != b.str(q.name) || a.str(p.value) != b.str(q.value)) {
        return at + "attribute " + std::to_string(k) + " " +
               shown(a.str(p.name)) + "=" + shown(a.str(p.value)) + " vs " +
               shown(b.str(q.name)) + "=" + shown(b.str(q.value));
      }
    }
    if (a.text(x) != b.text(y)) {
      return at + "text " + shown(a.text(x)) + " vs " + shown(b.text(y));
    }
    if (x != a.root() && a.tail(x) != b.tail(y)) {
      return at + "tail " + shown(a.tail(x)) + " vs " + shown(b.tail(y));
    }
    if ((e.first_child == Document::kNone) !=
            (f.first_child == Document::kNone) ||
        (e.next_sibling == Document::kNone) !=
            (f.next_sibling == Document::kNone)) {
      return at + "has children or siblings in one tree only";
    }
    x = next_in_order(a, x);
    y = next_in_order(b, y);
  }
  return "";
}

// What the rules of the plain run make of a box.
enum class BoxVerdict { keep, invalid, extreme_aspect };

// The verdict on a box, worked out independently of measure_box and
// is_extreme. Without
// NaN, normalising leaves max = hi and min = min(lo, hi), so the extent is
// hi - lo when hi >= lo and hi - hi otherwise: 0, or NaN for an infinite hi.
// A NaN bound or an extent that is not finite is an error. The
// aspect test uses long double, whose 64-bit mantissa holds 6 * ih exactly
// for every whole double ih, so the comparison is exact at any size.
bool reference_verdict(const double b[4], BoxVerdict* verdict) {
  for (int k = 0; k < 4; ++k) {
    if (std::isnan(b[k])) return false;
  }
  const double dx = b[2] >= b[0] ? b[2] - b[0] : b[2] - b[2];
  const double dy = b[3] >= b[1] ? b[3] - b[1] : b[3] - b[3];
  if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
  const long double iw = std::trunc(dx);
  const long double ih = std::trunc(dy);
  if (iw == 0 || ih == 0) {
    *verdict = BoxVerdict::invalid;
  } else if (iw >= 6.0L * ih || ih >= 6.0L * iw) {
    *verdict = BoxVerdict::extreme_aspect;
  } else {
    *verdict = BoxVerdict::keep;
  }
  return true;
}

// What the filter must do with one root-level object, found by looking at
// the tree through its public interface only.
struct Expected {
  bool usable = true;  // false: the filter must fail at this object
  BoxVerdict verdict = BoxVerdict::keep;
};

Expected judge_object(const Document& doc, Id object) {
  Expected e;
  static constexpr const char* kBounds[4] = {"xmin", "ymin", "xmax", "ymax"};
  double bounds[4];
  const Id box = doc.find(object, "bndbox");
  if (box == Document::kNone) {
    e.usable = false;
    return e;
  }
  for (int k = 0; k < 4; ++k) {
    const Id coordinate = doc.find(box, kBounds[k]);
    if (coordinate == Document::kNone ||
        !parse_coordinate(doc.text(coordinate), &bounds[k])) {
      e.usable = false;
      return e;
    }
  }
  e.usable = reference_verdict(bounds, &e.verdict);
  BoxVerdict real = BoxVerdict::keep;
  std::string error;
  WholeExtent extent;
  const bool classified =
      measure_box(bounds[0], bounds[1], bounds[2], bounds[3], &extent, &error);
  if (classified && (extent.width == 0 || extent.height == 0)) {
    real = BoxVerdict::invalid;
  } else if (classified && is_extreme(extent, AspectLimit())) {
    real = BoxVerdict::extreme_aspect;
  }
  const std::string box_text =
      "box " + std::to_string(bounds[0]) + " " + std::to_string(bounds[1]) +
      " " + std::to_string(bounds[2]) + " " + std::to_string(bounds[3]);
  FUZZ_CHECK(classified == e.usable, box_text + ": measure_box " +
                                         (classified ? "accepted" : "refused"));
  FUZZ_CHECK(!classified || real == e.verdict,
             box_text + ": verdict " + std::to_string(static_cast<int>(real)) +
                 ", expected " + std::to_string(static_cast<int>(e.verdict)));
  return e;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Returns whether the filter succeeded.
bool check_document(std::string_view data) {
  static MemoryDisk* const disk = new MemoryDisk;
  static Document* const parsed = new Document;
  static Document* const filtered = new Document;
  static Document* const reparsed = new Document;
  static std::string* const written = new std::string;
  static std::string* const rewritten = new std::string;

  const Status buffer_status = parse_xml_buffer(data, kPath, parsed);
  disk->load(data);
  RunCounters before;
  before.removed(RemovalReason::invalid) = 7;
  before.files_with(RemovalReason::invalid) = 5;
  before.all_labels_removed = 3;
  before.removed(RemovalReason::extreme_aspect) = 11;
  before.files_with(RemovalReason::extreme_aspect) = 2;
  RunCounters counters = before;
  const Status filter_status =
      filter_annotation(*disk, kPath, &counters, filtered);

  if (!buffer_status.ok()) {
    // The filter read the same bytes through the file reader.
    FUZZ_CHECK(
        !filter_status.ok(),
        "filter accepted what the parser refused: " + buffer_status.ToString());
    FUZZ_CHECK(filter_status.ToString() == buffer_status.ToString(),
               filter_status.ToString() + " vs " + buffer_status.ToString());
    FUZZ_CHECK(counters == before, "counters changed by a failed parse");
    return false;
  }
  FUZZ_CHECK(!parsed->empty(), "an accepted document has no root");

  // The filter's verdicts, replayed on the in-memory tree.
  const std::vector<Id> objects = parsed->find_all(parsed->root(), "object");
  uint64_t invalid = 0;
  uint64_t extreme = 0;
  size_t first_unusable = 0;  // from 1; 0 when every object is usable
  for (size_t k = 0; k < objects.size() && first_unusable == 0; ++k) {
    const Expected e = judge_object(*parsed, objects[k]);
    if (!e.usable) {
      first_unusable = k + 1;
    } else if (e.verdict != BoxVerdict::keep) {
      parsed->remove(parsed->root(), objects[k]);
      ++(e.verdict == BoxVerdict::invalid ? invalid : extreme);
    }
  }
  if (first_unusable != 0) {
    FUZZ_CHECK(!filter_status.ok(), "filter accepted an unusable object " +
                                        std::to_string(first_unusable));
    const std::string prefix = std::string(kPath) + ": object " +
                               std::to_string(first_unusable) + ": ";
    FUZZ_CHECK(starts_with(filter_status.ToString(), prefix),
               filter_status.ToString() + " does not start with " + prefix);
    FUZZ_CHECK(counters == before, "counters changed by a failed filter");
    return false;
  }
  FUZZ_CHECK(filter_status.ok(), filter_status.ToString());
  RunCounters expected = before;
  expected.removed(RemovalReason::invalid) += invalid;
  expected.files_with(RemovalReason::invalid) += invalid > 0 ? 1 : 0;
  expected.removed(RemovalReason::extreme_aspect) += extreme;
  expected.files_with(RemovalReason::extreme_aspect) += extreme > 0 ? 1 : 0;
  const auto counted = [&](RemovalReason reason) {
    return std::to_string(counters.removed(reason) - before.removed(reason));
  };
  FUZZ_CHECK(counters == expected,
             "counted " + counted(RemovalReason::invalid) + " invalid and " +
                 counted(RemovalReason::extreme_aspect) +
                 " extreme boxes, expected " + std::to_string(invalid) +
                 " and " + std::to_string(extreme));
  const std::string removal_difference = tree_difference(*filtered, *parsed);
  FUZZ_CHECK(removal_difference.empty(),
             "filtered tree differs from the expected removals: " +
                 removal_difference);

  // Write, parse back, write again.
  written->clear();
  const Status write_status = write_xml(*filtered, kPath, written);
  if (!write_status.ok()) {
    FUZZ_CHECK(starts_with(write_status.cause(), "cannot write name '"),
               "unexpected write failure: " + write_status.ToString());
    FUZZ_CHECK(written->empty(), "a failed write left output behind");
    return true;
  }
  FUZZ_CHECK(!written->empty() && written->front() == '<',
             "output does not start with a tag: " + shown(*written));
  for (unsigned char c : *written) {
    FUZZ_CHECK(c < 0x80, "output outside US-ASCII: " + shown(*written));
  }
  const Status reparse_status = parse_xml_buffer(*written, "written", reparsed);
  FUZZ_CHECK(reparse_status.ok(),
             "written output does not parse: " + reparse_status.ToString() +
                 " in " + shown(*written));
  const std::string round_trip_difference =
      tree_difference(*filtered, *reparsed);
  FUZZ_CHECK(round_trip_difference.empty(),
             "written output reads back differently: " + round_trip_difference +
                 " in " + shown(*written));
  rewritten->clear();
  const Status rewrite_status = write_xml(*reparsed, "written", rewritten);
  FUZZ_CHECK(rewrite_status.ok(), rewrite_status.ToString());
  FUZZ_CHECK(*rewritten == *written,
             "writing again changes the bytes: " + shown(*written) + " vs " +
                 shown(*rewritten));
  return true;
}

// Every rule switched on, with names and thresholds the corpus meets.
const RuleOptions& every_rule() {
  static const RuleOptions* const options = [] {
    auto* o = new RuleOptions;
    o->rename = {{"keep", "person"}, {"chair", "pole"}, {"wide", "keep"}};
    o->keep_classes = true;
    o->classes = {"person", "pole", "tall", "keep", ""};
    o->clip = true;
    o->min_size = 3;
    o->max_aspect = {45, 1};
    o->dedupe = true;
    o->dedupe_iou = {5, 1};
    return o;
  }();
  return *options;
}

// The value of a coordinate text the filter has read or written.
// The size `doc` declares, as the run reads it.
ImageSize declared_size(const Document& doc) {
  VocSource source;
  source.tree = doc;
  Sample sample;
  read_voc_sample(kPath, &source, &sample);
  return sample.declared.size;
}

double coordinate(const Document& doc, Id element) {
  double value = 0;
  FUZZ_CHECK(parse_coordinate(doc.text(element), &value),
             "kept box has an unreadable bound");
  return value;
}

// With every rule on, the filter fails only where the plain one does (the
// rules remove or clip, and clipping makes no box unmeasurable), and what
// it keeps passes every rule: a listed name, bounds inside a known image,
// both extents at least the least size, a moderate shape, and no earlier
// kept object of its name that it overlaps too much. Its record accounts
// for every object, and its output parses back.
void check_rules(std::string_view data, bool plain_ok) {
  static MemoryDisk* const disk = new MemoryDisk;
  static Document* const filtered = new Document;
  static Document* const reparsed = new Document;
  static std::string* const written = new std::string;
  const RuleOptions& options = every_rule();

  disk->load(data);
  RunCounters counters;
  Removals removals;
  const Status s =
      filter_annotation(*disk, kPath, &counters, filtered, &removals, options);
  if (!s.ok()) {
    FUZZ_CHECK(!plain_ok, "only the rules failed: " + s.ToString());
    FUZZ_CHECK(counters == RunCounters(), "counters changed by a failure");
    return;
  }
  const std::vector<Id> kept = filtered->find_all(filtered->root(), "object");
  FUZZ_CHECK(kept.size() == removals.kept(), "kept objects miscounted");
  uint64_t removed = 0;
  for (size_t k = 0; k < kReasonCount; ++k) {
    removed += counters.removed_objects[k];
    FUZZ_CHECK(counters.removed_files[k] == (counters.removed_objects[k] > 0),
               "files counted wrongly for a reason");
  }
  FUZZ_CHECK(removed == removals.removed.size(), "removals miscounted");
  FUZZ_CHECK(removals.unclipped == (counters.unclipped_files == 1),
             "unclipped miscounted");

  const ImageSize size = declared_size(*filtered);
  static constexpr const char* kBounds[4] = {"xmin", "ymin", "xmax", "ymax"};
  std::vector<std::array<double, 4>> boxes;
  for (size_t k = 0; k < kept.size(); ++k) {
    const Id name = filtered->find(kept[k], "name");
    FUZZ_CHECK(name != Document::kNone &&
                   options.classes.contains(filtered->text(name)),
               "kept an object of a class not listed");
    const Id box = filtered->find(kept[k], "bndbox");
    std::array<double, 4> b;
    for (int i = 0; i < 4; ++i) {
      b[i] = coordinate(*filtered, filtered->find(box, kBounds[i]));
    }
    if (size.known()) {
      FUZZ_CHECK(
          b[0] >= 0 && b[1] >= 0 && b[2] <= size.width && b[3] <= size.height,
          "kept a box past the image's edge");
    }
    // The extents as measure_box() has them; 4.5 * h is exact in long
    // double, as 9 times a 53-bit mantissa fits in 64 bits.
    const long double w = std::trunc(b[2] - b[0]);
    const long double h = std::trunc(b[3] - b[1]);
    FUZZ_CHECK(w >= options.min_size && h >= options.min_size,
               "kept a box below the least size");
    FUZZ_CHECK(w < 4.5L * h && h < 4.5L * w, "kept a box of extreme shape");
    for (size_t j = 0; j < boxes.size(); ++j) {
      const Id other = filtered->find(kept[j], "name");
      if (filtered->text(other) != filtered->text(name)) continue;
      const long double iw = std::min<long double>(b[2], boxes[j][2]) -
                             std::max<long double>(b[0], boxes[j][0]);
      const long double ih = std::min<long double>(b[3], boxes[j][3]) -
                             std::max<long double>(b[1], boxes[j][1]);
      if (iw <= 0 || ih <= 0) continue;
      const long double area =
          (static_cast<long double>(b[2]) - b[0]) * (b[3] - b[1]);
      const long double other_area =
          (static_cast<long double>(boxes[j][2]) - boxes[j][0]) *
          (boxes[j][3] - boxes[j][1]);
      const long double least =
          static_cast<long double>(options.dedupe_iou.numerator) /
          std::pow(10.0L, options.dedupe_iou.decimals);
      FUZZ_CHECK(iw * ih < least * (area + other_area - iw * ih) * (1 + 1e-12L),
                 "kept a duplicate");
    }
    boxes.push_back(b);
  }
  for (const ChangedObject& change : removals.changed) {
    for (const RemovedObject& r : removals.removed) {
      FUZZ_CHECK(r.position != change.position, "a removed object changed");
    }
  }

  written->clear();
  if (!write_xml(*filtered, kPath, written).ok()) return;  // a name's bytes
  const Status reparse = parse_xml_buffer(*written, "written", reparsed);
  FUZZ_CHECK(reparse.ok(), "written output does not parse: " +
                               reparse.ToString() + " in " + shown(*written));
  const std::string difference = tree_difference(*filtered, *reparsed);
  FUZZ_CHECK(difference.empty(),
             "written output reads back differently: " + difference);
}

}  // namespace
}  // namespace annosift

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  const bool plain_ok = annosift::check_document(document);
  annosift::check_rules(document, plain_ok);
  return 0;
}
