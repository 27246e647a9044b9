/*
 * Reads a split plan from text and deals units out to the splits it names. parse_split_plan()
 * builds the whole plan aside and hands it over only once it has passed its checks.
 * assign_splits() keeps a running account of what each split still lacks, in images and per label,
 * and gives units greedily to the neediest split, labelled units first. Chance enters only through
 * the order of the units, which the seeded generator fixes.
 */
#include "duplicates/split.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace annosift {
namespace {

// SplitMix64: a small generator whose output is fixed by its definition.
class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    // Unsigned arithmetic wraps modulo 2^64 by the language's rules, so the sequence depends on
    // the seed alone.
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // A number below `n` (n > 0), by the high half of a 128-bit product.
  uint64_t below(uint64_t n) {
    // The product divided by 2^64 is below n: with n = 10, a draw of 2^63 gives 5.
    return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * n) >>
                                 64);
  }

 private:
  uint64_t state_;
};

// 0..n-1 in an order shuffled by `seed` (Fisher and Yates).
std::vector<uint32_t> shuffled(size_t n, uint64_t seed) {
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), uint32_t{0});
  Generator generator(seed);
  // Each step settles place i - 1 with one of the first i entries, itself included. With no unit
  // or one, nothing is drawn.
  for (size_t i = n; i > 1; i--) {
    std::swap(order[i - 1], order[generator.below(i)]);
  }
  return order;
}

bool valid_split_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A decimal fraction from 0 to 1: digits, at most one point.
bool parse_fraction(std::string_view text, double* out) {
  size_t digits = 0, points = 0;
  // from_chars() alone would also take "-0.5", "1e-1" and "inf", so the characters are checked
  // first. Counting digits refuses "" and "." while letting ".5" through.
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits++;
    } else if (c == '.') {
      points++;
    } else {
      return false;
    }
  }
  if (digits == 0 || points > 1) return false;
  double value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (!(value >= 0 && value <= 1)) return false;
  *out = value;
  return true;
}

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

bool parse_split_plan(std::string_view text, SplitPlan* plan,
                      std::string* error) {
  // Filled in place of *plan, so that a failure at a later share leaves the caller's plan as it
  // was.
  SplitPlan parsed;
  std::string_view shares = text;
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    shares = text.substr(0, colon);
    std::string_view seed = text.substr(colon + 1);
    if (!seed.starts_with("seed=")) {
      *error = "expected seed=N after ':', not '" + std::string(seed) + "'";
      return false;
    }
    seed.remove_prefix(5);
    auto [end, ec] =
        std::from_chars(seed.data(), seed.data() + seed.size(), parsed.seed);
    // Comparing end with the end of the text refuses trailing characters, as in "1x"; ec catches
    // 2^64 and above.
    if (seed.empty() || ec != std::errc() || end != seed.data() + seed.size()) {
      *error = "the seed '" + std::string(seed) +
               "' is not a whole number from 0 to 18446744073709551615";
      return false;
    }
  }
  double total = 0;
  while (true) {
    size_t comma = shares.find(',');
    // Without a comma, find() gives npos and substr() takes all the rest. An empty share, as after
    // a doubled or trailing comma, has no '=' and is refused below.
    std::string_view share = shares.substr(0, comma);
    size_t equals = share.find('=');
    std::string_view name = share.substr(0, equals);
    if (equals == std::string_view::npos || !valid_split_name(name)) {
      *error =
          "expected NAME=FRACTION (a name of letters, digits, '_' and "
          "'-'), not '" +
          std::string(share) + "'";
      return false;
    }
    double fraction = 0;
    if (!parse_fraction(share.substr(equals + 1), &fraction)) {
      *error = "the fraction of " + std::string(name) +
               " is not a decimal number from 0 to 1";
      return false;
    }
    for (const SplitShare& earlier : parsed.shares) {
      if (earlier.name == name) {
        *error = "the split " + std::string(name) + " is given twice";
        return false;
      }
    }
    parsed.shares.push_back({std::string(name), fraction});
    total += fraction;
    // Must come before remove_prefix(): npos + 1 wraps to 0, and the same share would be read
    // again.
    if (comma == std::string_view::npos) break;
    shares.remove_prefix(comma + 1);
  }
  if (parsed.shares.size() < 2) {
    *error = "give at least two splits";
    return false;
  }
  // A tolerance is needed because fractions such as 0.1 have no exact binary form.
  if (std::fabs(total - 1) > 1e-6) {
    *error = "the fractions add up to " + number_text(total) + ", not 1";
    return false;
  }
  *plan = std::move(parsed);
  return true;
}

std::vector<uint32_t> assign_splits(std::span<const SplitUnit> units,
                                    uint32_t label_count,
                                    std::span<const double> fractions,
                                    uint64_t seed) {
  const size_t splits = fractions.size();
  constexpr uint32_t kUnassigned = UINT32_MAX;
  std::vector<uint32_t> split_of(units.size(), kUnassigned);
  // What each split still lacks: images, and images holding each label.
  std::vector<double> lack_images(splits);
  std::vector<double> lack(splits * size_t{label_count});
  std::vector<uint64_t> unassigned(label_count, 0);  // images per label
  uint64_t images = 0;
  for (const SplitUnit& unit : units) {
    images += unit.images;
    for (auto [label, n] : unit.labels) unassigned[label] += n;
  }
  // For 50 images and fractions 0.8, 0.1 and 0.1 the lacks start at 40, 5 and 5. They are doubles,
  // as a share need not be whole, and may fall below 0 when a large unit is given.
  for (size_t s = 0; s < splits; s++) {
    lack_images[s] = fractions[s] * double(images);
    for (uint32_t l = 0; l < label_count; l++)
      lack[s * label_count + l] = fractions[s] * double(unassigned[l]);
  }
  std::vector<uint32_t> order = shuffled(units.size(), seed);
  std::vector<std::vector<uint32_t>> units_of(label_count);
  // Filling the lists in shuffled order makes the seed decide which units of a label are dealt
  // first.
  for (uint32_t u : order) {
    for (auto [label, n] : units[u].labels) units_of[label].push_back(u);
  }
  // Settles unit u in split s and updates the accounts. All the unit's labels are charged, not
  // just the one being dealt, so later rounds see what this split has already received.
  auto give = [&](uint32_t u, size_t s) {
    split_of[u] = static_cast<uint32_t>(s);
    lack_images[s] -= units[u].images;
    for (auto [label, n] : units[u].labels) {
      lack[s * label_count + label] -= n;
      unassigned[label] -= n;
    }
  };
  // The split lacking most of `label` (or of images, for kNoLabel), then
  // most images, then the first.
  constexpr uint32_t kNoLabel = UINT32_MAX;
  auto neediest = [&](uint32_t label) {
    size_t best = 0;
    for (size_t s = 1; s < splits; s++) {
      double a = label == kNoLabel ? 0 : lack[s * label_count + label];
      double b = label == kNoLabel ? 0 : lack[best * label_count + label];
      if (a > b || (a == b && lack_images[s] > lack_images[best])) best = s;
    }
    return best;
  };
  // The rarest label is sought anew each round, because dealing one label's units also lowers the
  // counts of the labels they share. A tie goes to the lower label number. Dealing out a label's
  // units brings its count to 0, which is what ends the loop.
  for (;;) {
    uint32_t rarest = kNoLabel;
    for (uint32_t l = 0; l < label_count; l++) {
      if (unassigned[l] > 0 &&
          (rarest == kNoLabel || unassigned[l] < unassigned[rarest]))
        rarest = l;
    }
    if (rarest == kNoLabel) break;
    for (uint32_t u : units_of[rarest]) {
      // A unit with several labels stands in several lists and may have been dealt in an earlier
      // round.
      if (split_of[u] == kUnassigned) give(u, neediest(rarest));
    }
  }
  for (uint32_t u : order) {
    if (split_of[u] == kUnassigned) give(u, neediest(kNoLabel));
  }
  return split_of;
}

}  // namespace annosift
