// What the fast paths of both engines need to know about a set of entries
// to prove that plain double arithmetic gives exactly the wide result: that
// every entry is finite, and the binary exponents of the non-zero ones.
#pragma once

#include <bit>
#include <cstdint>

namespace matrix {

class ExponentRange {
 public:
  // Adds `entry` to the set: a non-finite one makes the set non-finite, a
  // zero leaves the exponents as they are.
  void Include(double entry) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(entry);
    const auto field = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & 0xfffffffffffffu;
    if (field == 0x7ff) {
      finite_ = false;
      return;
    }
    if (field == 0 && fraction == 0) return;
    // |entry| lies in [2^exponent, 2^(exponent + 1)), denormals included.
    const int exponent = field != 0 ? field - 1023 : -1011 - std::countl_zero(fraction);
    if (exponent < lowest_) lowest_ = exponent;
    if (exponent > highest_) highest_ = exponent;
  }

  bool Finite() const { return finite_; }
  // The exponents of the smallest and the largest non-zero entry; without
  // any, far above and far below every exponent, so that a test on sums of
  // them passes.
  int Lowest() const { return lowest_; }
  int Highest() const { return highest_; }

 private:
  static constexpr int kNone = 1 << 20;

  bool finite_ = true;
  int lowest_ = kNone;
  int highest_ = -kNone;
};

}  // namespace matrix
