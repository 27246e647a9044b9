/*
 * Looks up stems in a compact sorted set and uses it to filter a split list as it streams through.
 * StemSet must be filled, then frozen, before a filter asks it anything. ImageSetFilter is a state
 * machine whose state outlives each feed(), so pieces may be cut anywhere; finish() settles a last
 * line without a line end.
 */
#include "image_sets/image_set_filter.h"

#include <algorithm>

namespace annosift {
namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || is_line_end(c);
}

}  // namespace

void StemSet::add(std::string_view stem) {
  // Taken before the append, so it is where this stem will start: "a" then "bc" gives offsets 0
  // and 2. Offsets stay valid when bytes_ reallocates.
  offsets_.push_back(bytes_.size());
  bytes_.append(stem);
  bytes_.push_back('\0');
  longest_ = std::max(longest_, stem.size());
}

std::string_view StemSet::at(uint64_t offset) const {
  return std::string_view(bytes_.data() + offset);
}

void StemSet::freeze() {
  std::sort(offsets_.begin(), offsets_.end(),
            [this](uint64_t a, uint64_t b) { return at(a) < at(b); });
}

bool StemSet::contains(std::string_view stem) const {
  if (stem.size() > longest_) return false;
  const auto it = std::lower_bound(
      offsets_.begin(), offsets_.end(), stem,
      [this](uint64_t offset, std::string_view s) { return at(offset) < s; });
  // lower_bound only finds the first stem not less than the one sought, so equality still has to
  // be checked.
  return it != offsets_.end() && at(*it) == stem;
}

void ImageSetFilter::feed(std::string_view piece, std::string* out) {
  size_t k = 0;
  while (k < piece.size()) {
    const char c = piece[k];
    switch (state_) {
      case State::kAfterCr:
        // Only '\n' is consumed here; another byte starts a new line and is looked at again.
        state_ = State::kLeadingBlanks;
        if (c == '\n') {
          if (last_kept_) out->push_back(c);
          ++k;
        }
        continue;
      case State::kLeadingBlanks:
        if (is_line_end(c)) break;
        pending_.push_back(c);
        if (!is_blank(c)) {
          field_start_ = pending_.size() - 1;
          state_ = State::kField;
        }
        ++k;
        continue;
      case State::kField:
        if (is_blank(c)) {
          judge(out);  // and look at `c` again, in the judged state
        } else if (pending_.size() - field_start_ >= stems_.longest()) {
          state_ = State::kDropRest;  // longer than any stem
          pending_.clear();
        } else {
          pending_.push_back(c);
          ++k;
        }
        continue;
      case State::kKeepRest:
      case State::kDropRest: {
        const size_t end =
            std::min(piece.find_first_of("\r\n", k), piece.size());
        if (state_ == State::kKeepRest) out->append(piece.substr(k, end - k));
        k = end;
        if (k == piece.size()) continue;
        break;
      }
    }
    // piece[k] ends the line.
    const char end = piece[k++];
    const bool kept = state_ == State::kKeepRest;
    if (kept) {
      out->push_back(end);
      ++kept_;
    }
    ++lines_;
    pending_.clear();
    // Saved because state_ is about to be overwritten, and a '\n' in the next piece must share
    // this line's fate.
    last_kept_ = kept;
    state_ = end == '\r' ? State::kAfterCr : State::kLeadingBlanks;
  }
}

void ImageSetFilter::finish(std::string* out) {
  if (state_ == State::kField) judge(out);
  switch (state_) {
    case State::kLeadingBlanks:
      // Blanks held back form a last blank line; with none, the list ended at a line end.
      if (!pending_.empty()) ++lines_;
      break;
    case State::kKeepRest:
      ++kept_;
      ++lines_;
      break;
    case State::kDropRest:
      ++lines_;
      break;
    case State::kField:
    case State::kAfterCr:
      break;
  }
  pending_.clear();
  state_ = State::kLeadingBlanks;
}

void ImageSetFilter::judge(std::string* out) {
  const bool keep =
      stems_.contains(std::string_view(pending_).substr(field_start_));
  if (keep) out->append(pending_);
  pending_.clear();
  state_ = keep ? State::kKeepRest : State::kDropRest;
}

}  // namespace annosift
