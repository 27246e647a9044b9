/*
 * Decides without rounding whether two boxes overlap by at least a given ratio, and separately
 * works out that ratio in doubles for telling. For the decision, Scaled turns the eight
 * coordinates into integers over one shared power of two and Natural calculates with them at any
 * length. The shared scale enters each area twice and so cancels, and the comparison multiplies
 * crosswise instead of dividing.
 */
#include "annotation/overlap.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace annosift {
namespace {

constexpr int kXmin = 0, kYmin = 1, kXmax = 2, kYmax = 3;

// A natural number of any size: 32-bit limbs, the least first, no zero
// limb at the top.
class Natural {
 public:
  Natural() = default;
  // Zero ends up with no limbs at all, the one form of zero that the comparison and the products
  // expect.
  explicit Natural(uint64_t n) {
    for (; n != 0; n >>= 32) limbs_.push_back(static_cast<uint32_t>(n));
  }

  Natural shifted(unsigned bits) const {
    // Without this, the zero limbs put in below would make a zero with limbs at its top.
    if (limbs_.empty()) return *this;
    Natural r;
    r.limbs_.assign(bits / 32, 0);
    const unsigned s = bits % 32;
    uint32_t carry = 0;
    for (const uint32_t limb : limbs_) {
      // A shift by whole limbs is handled apart, because shifting a 32-bit limb by 32 - 0 bits is
      // undefined.
      r.limbs_.push_back(s == 0 ? limb : (limb << s) | carry);
      carry = s == 0 ? 0 : limb >> (32 - s);
    }
    if (carry != 0) r.limbs_.push_back(carry);
    return r;
  }

  friend Natural operator+(const Natural& a, const Natural& b) {
    Natural r;
    uint64_t carry = 0;
    for (size_t k = 0; k < std::max(a.limbs_.size(), b.limbs_.size()); ++k) {
      carry += uint64_t{a.limb(k)} + b.limb(k);
      r.limbs_.push_back(static_cast<uint32_t>(carry));
      carry >>= 32;
    }
    if (carry != 0) r.limbs_.push_back(static_cast<uint32_t>(carry));
    return r;
  }

  // *this - b, for b <= *this.
  Natural minus(const Natural& b) const {
    Natural r;
    int64_t borrow = 0;
    for (size_t k = 0; k < limbs_.size(); ++k) {
      // A negative digit takes 2^32 from the next limb. For 2^32 - 1, the low limb gives 0 - 1,
      // stored as 4294967295, and the high one 1 - 0 - 1 = 0, which trim() then drops.
      int64_t d = int64_t{limbs_[k]} - b.limb(k) - borrow;
      borrow = d < 0;
      if (d < 0) d += int64_t{1} << 32;
      r.limbs_.push_back(static_cast<uint32_t>(d));
    }
    r.trim();
    return r;
  }

  friend Natural operator*(const Natural& a, const Natural& b) {
    Natural r;
    if (a.limbs_.empty() || b.limbs_.empty()) return r;
    r.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
    for (size_t i = 0; i < a.limbs_.size(); ++i) {
      uint64_t carry = 0;
      for (size_t j = 0; j < b.limbs_.size(); ++j) {
        // This cannot overflow: the largest product plus two full limbs, (2^32 - 1)^2 + 2 * (2^32
        // - 1), is exactly 2^64 - 1.
        carry += uint64_t{a.limbs_[i]} * b.limbs_[j] + r.limbs_[i + j];
        r.limbs_[i + j] = static_cast<uint32_t>(carry);
        carry >>= 32;
      }
      // Earlier rows end below this limb, so it is still 0 and can be assigned rather than added
      // to.
      r.limbs_[i + b.limbs_.size()] = static_cast<uint32_t>(carry);
    }
    r.trim();
    return r;
  }

  // Comparing lengths first is right only because no number has a zero limb at the top; equal
  // lengths are compared from the top limb down.
  friend bool operator<(const Natural& a, const Natural& b) {
    if (a.limbs_.size() != b.limbs_.size()) {
      return a.limbs_.size() < b.limbs_.size();
    }
    return std::lexicographical_compare(a.limbs_.rbegin(), a.limbs_.rend(),
                                        b.limbs_.rbegin(), b.limbs_.rend());
  }

 private:
  // Reads 0 past the end, which lets sums and differences take operands of unequal length.
  uint32_t limb(size_t k) const { return k < limbs_.size() ? limbs_[k] : 0; }
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<uint32_t> limbs_;
};

// The doubles of two boxes as whole numbers, all scaled by one power of
// two: each double is a 53-bit integer times 2^e, and the least e among
// them is the scale.
class Scaled {
 public:
  Scaled(const double a[4], const double b[4]) {
    for (int k = 0; k < 4; ++k) {
      take(a[k]);
      take(b[k]);
    }
  }

  // hi - lo, for lo < hi, exactly.
  Natural difference(double hi, double lo) const {
    // Magnitudes carry no sign, so the signs pick the operation: 5 - 2 is 5 minus 2, -2 - (-5) is
    // also 5 minus 2, and 3 - (-4) is 3 plus 4.
    if (lo >= 0) return magnitude(hi).minus(magnitude(lo));
    if (hi <= 0) return magnitude(lo).minus(magnitude(hi));
    return magnitude(hi) + magnitude(lo);
  }

 private:
  static void split(double x, uint64_t* mantissa, int* exponent) {
    int e = 0;
    // The fraction f lies in [0.5, 1), so f * 2^53 is a whole number: 1.0 splits into 2^52 and the
    // exponent -52.
    const double f = std::frexp(std::fabs(x), &e);
    *mantissa = static_cast<uint64_t>(std::ldexp(f, 53));
    *exponent = e - 53;
  }

  void take(double x) {
    // Zero is the same at any scale, so it has no say in choosing one.
    if (x == 0) return;
    uint64_t m = 0;
    int e = 0;
    split(x, &m, &e);
    scale_ = std::min(scale_, e);
  }

  Natural magnitude(double x) const {
    if (x == 0) return Natural();
    uint64_t m = 0;
    int e = 0;
    split(x, &m, &e);
    // The shift is never negative, as callers pass only coordinates the constructor has seen. With
    // 1 and 4 the exponents are -52 and -50, the scale is -52, and 4 is shifted by 2.
    return Natural(m).shifted(static_cast<unsigned>(e - scale_));
  }

  // Starts above the exponent of any finite double, so the first nonzero coordinate replaces it.
  int scale_ = 1 << 20;
};

// Holds for the 0 to 18 decimals of an OverlapLimit; 10^20 would no longer fit 64 bits.
Natural power_of_ten(int n) {
  uint64_t p = 1;
  for (int k = 0; k < n; ++k) p *= 10;
  return Natural(p);
}

}  // namespace

bool overlaps_at_least(const double a[4], const double b[4],
                       const OverlapLimit& least) {
  // Infinity and NaN have no mantissa to split, so they must be turned away before Scaled is
  // built.
  for (int k = 0; k < 4; ++k) {
    if (!std::isfinite(a[k]) || !std::isfinite(b[k])) return false;
  }
  // Also secures the lo < hi that each difference() below requires.
  if (!(a[kXmin] < a[kXmax] && a[kYmin] < a[kYmax] && b[kXmin] < b[kXmax] &&
        b[kYmin] < b[kYmax])) {
    return false;
  }
  const double x0 = std::max(a[kXmin], b[kXmin]);
  const double x1 = std::min(a[kXmax], b[kXmax]);
  const double y0 = std::max(a[kYmin], b[kYmin]);
  const double y1 = std::min(a[kYmax], b[kYmax]);
  if (!(x0 < x1 && y0 < y1)) return false;
  const Scaled s(a, b);
  const Natural common = s.difference(x1, x0) * s.difference(y1, y0);
  const Natural area_a =
      s.difference(a[kXmax], a[kXmin]) * s.difference(a[kYmax], a[kYmin]);
  const Natural area_b =
      s.difference(b[kXmax], b[kXmin]) * s.difference(b[kYmax], b[kYmin]);
  // Common is part of both areas, so the subtraction cannot go below zero. For a 10 by 10 box and
  // its 10 by 5 half against 0.5, leaving out the scale, common is 50 and all is 100; 50 * 10 is
  // not less than 5 * 100, so the limit is met.
  const Natural all = (area_a + area_b).minus(common);
  // common / all >= numerator / 10^decimals
  return !(common * power_of_ten(least.decimals) <
           Natural(least.numerator) * all);
}

double overlap_of(const double a[4], const double b[4]) {
  const double width =
      std::min(a[kXmax], b[kXmax]) - std::max(a[kXmin], b[kXmin]);
  const double height =
      std::min(a[kYmax], b[kYmax]) - std::max(a[kYmin], b[kYmin]);
  const double extents[4] = {a[kXmax] - a[kXmin], a[kYmax] - a[kYmin],
                             b[kXmax] - b[kXmin], b[kYmax] - b[kYmin]};
  // No area or no overlap (false for NaN too).
  if (!(width > 0 && height > 0)) return 0;
  for (double extent : extents) {
    if (!(extent > 0)) return 0;
  }
  const double common = width * height;
  const double iou =
      common / (extents[0] * extents[1] + extents[2] * extents[3] - common);
  // Areas of huge boxes can overflow to infinity and leave the ratio NaN, which is told as 0.
  return std::isfinite(iou) ? iou : 0;
}

}  // namespace annosift
