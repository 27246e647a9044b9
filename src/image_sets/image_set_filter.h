#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace annosift {

// Names gathered one by one and then looked up: the stems a run copied,
// the images it paired. Costs the name's bytes plus 9 per name added (one
// terminating byte and one 8-byte offset), up to twice that while the buffers
// grow.
class StemSet {
 public:
  // Adds `stem`, which holds no NUL byte; adding one twice is harmless.
  void add(std::string_view stem);
  // Makes the set ready for contains(); call once, after the last add().
  void freeze();
  bool contains(std::string_view stem) const;
  // The length of the longest stem added.
  size_t longest() const { return longest_; }

 private:
  std::string_view at(uint64_t offset) const;

  std::string bytes_;              // the stems, each followed by '\0'
  std::vector<uint64_t> offsets_;  // where each starts; sorted by freeze()
  size_t longest_ = 0;
};

// Filters one split list (ImageSets/<dir>/<name>.txt) as its bytes stream
// through: keeps exactly the lines whose first field is in `stems`, byte
// for byte with their line ends, in their order, and drops every other
// line, a blank one included. A line ends with "\n", "\r\n" or a lone "\r"
// (the line ends Python's text files know), or with the end of the list.
// Fields are separated by ASCII whitespace: space, \t, \n, \v, \f, \r.
//
// Holds back only the start of the line being judged: its leading
// whitespace and at most stems.longest() bytes of its first field (1 at
// least).
class ImageSetFilter {
 public:
  explicit ImageSetFilter(const StemSet& stems) : stems_(stems) {}

  // Filters the next piece of the list, appending the kept bytes to *out.
  void feed(std::string_view piece, std::string* out);
  // Ends the list: judges a last line that has no line end.
  void finish(std::string* out);

  uint64_t lines() const { return lines_; }  // lines read, blank ones too
  uint64_t kept() const { return kept_; }    // lines kept

 private:
  enum class State {
    kLeadingBlanks,  // no field yet; the line so far is in pending_
    kField,          // in the first field; the line so far is in pending_
    kKeepRest,       // judged: kept; the rest of the line goes out
    kDropRest,       // judged: dropped
    kAfterCr,        // a line just ended with '\r'; a '\n' may belong to it
  };

  void judge(std::string* out);
  void end_line();

  const StemSet& stems_;
  State state_ = State::kLeadingBlanks;
  bool last_kept_ = false;  // kAfterCr: whether the line that ended was kept
  std::string pending_;
  size_t field_start_ = 0;  // where the first field starts in pending_
  uint64_t lines_ = 0;
  uint64_t kept_ = 0;
};

}  // namespace annosift
