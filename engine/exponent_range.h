// What the fast paths of both programs need to know about a set of entries
// to prove that plain double arithmetic gives exactly the wide result:
// that every entry is finite, and the binary exponents of the smallest and
// the largest non-zero one.
#pragma once

#include "engine/double_bits.h"

namespace matrix {

class ExponentRange {
 public:
  // Beyond every exponent of a double, and far from overflowing when a few
  // are added.
  static constexpr int kNoExponent = 1 << 20;

  // Adds `entry` to the set: a non-finite one makes the set non-finite, a
  // zero leaves the exponents as they are.
  void Include(double entry) {
    if (!IsFinite(entry)) {
      finite_ = false;
      return;
    }
    if (entry == 0) return;
    const int exponent = BinaryExponent(entry);
    if (exponent < lowest_) lowest_ = exponent;
    if (exponent > highest_) highest_ = exponent;
  }

  bool Finite() const { return finite_; }
  // The exponents of the smallest and the largest non-zero entry; without
  // any, kNoExponent and -kNoExponent, so that a test on sums of them
  // passes.
  int Lowest() const { return lowest_; }
  int Highest() const { return highest_; }

 private:
  bool finite_ = true;
  int lowest_ = kNoExponent;
  int highest_ = -kNoExponent;
};

}  // namespace matrix
