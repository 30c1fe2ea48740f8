// Binary exponents of doubles, and what the fast paths of both engines need
// to know about a set of entries to prove that plain double arithmetic
// gives exactly the wide result: that every entry is finite, and the binary
// exponents of the non-zero ones.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/strict_double.h"

namespace matrix {

// The binary exponent e of a finite non-zero number, |x| in [2^e, 2^(e+1)),
// denormals included.
inline int BinaryExponent(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const auto field = static_cast<int>((bits >> 52) & 0x7ff);
  return field != 0 ? field - 1023 : -1011 - std::countl_zero(bits & 0xfffffffffffffu);
}

// 2^exponent, for an exponent of a normal double: [-1022, 1023].
inline double PowerOfTwo(std::int64_t exponent) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023) << 52);
}

class ExponentRange {
 public:
  // Beyond every exponent of a double, and far from overflowing when a few
  // are added.
  static constexpr int kNoExponent = 1 << 20;

  // Adds `entry` to the set: a non-finite one makes the set non-finite, a
  // zero leaves the exponents as they are.
  void Include(double entry) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(entry);
    if ((bits & 0x7ff0000000000000u) == 0x7ff0000000000000u) {
      finite_ = false;
      return;
    }
    if ((bits << 1) == 0) return;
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
