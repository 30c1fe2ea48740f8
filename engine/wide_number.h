// A binary floating-point number with double's 53-bit significand and an
// exponent range far wider than double's (and than the 80-bit extended
// format's). Every operation rounds to nearest-even once, exactly as IEEE
// double arithmetic would with an unbounded exponent; signed zeros,
// infinities and not-a-number behave as in IEEE arithmetic. Storing into a
// double rounds the already rounded value once more, the way a wide register
// is stored.
//
// Everything is inline and made of double operations on significands in
// [1, 2) and bit operations on their representation: no library call, so the
// computations' inner loops can use it at full speed.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/double_bits.h"

namespace matrix {

class WideNumber {
 public:
  // Zero, positive.
  constexpr WideNumber() = default;

  // Exactly the given double.
  explicit WideNumber(double value) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    // A denormal is first scaled into the normal range, which is exact.
    const bool denormal = (bits & kExponentMask) == 0 && (bits << 1) != 0;
    *this = Normalized(denormal ? value * 0x1p64 : value, denormal ? -64 : 0);
  }

  // The value rounded to double: infinity above its range, a denormal or a
  // signed zero below it.
  double ToDouble() const {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(significand_);
    const std::uint64_t sign = bits & kSignMask;
    if (!IsFiniteNonZero()) return significand_;
    if (exponent_ > kHighestExponent) return std::bit_cast<double>(sign | kExponentMask);
    if (exponent_ >= kLowestNormalExponent)
      return std::bit_cast<double>((bits & ~kExponentMask) | BiasedExponent(exponent_));
    // Below 2^-1080 even the largest significand is under half the smallest
    // denormal.
    if (exponent_ < -1080) return std::bit_cast<double>(sign);
    // The first product is exact; the second is the one rounding into the
    // denormal range.
    return (significand_ * 0x1p-1000) * PowerOfTwo(exponent_ + 1000);
  }

  // The value times 2^`exponent`, exactly: zeros, infinities and
  // not-a-number stay as they are.
  WideNumber TimesPowerOfTwo(std::int64_t exponent) const {
    return IsFiniteNonZero() ? WideNumber(significand_, exponent_ + exponent) : *this;
  }

  bool IsZero() const { return significand_ == 0.0; }
  bool IsNaN() const { return significand_ != significand_; }

  friend WideNumber operator*(WideNumber a, WideNumber b) {
    return Normalized(a.significand_ * b.significand_, a.exponent_ + b.exponent_);
  }

  friend WideNumber operator/(WideNumber a, WideNumber b) {
    return Normalized(a.significand_ / b.significand_, a.exponent_ - b.exponent_);
  }

  // The operand with the smaller exponent is scaled to the other's, exactly,
  // and the two significands are added with one rounding. Zeros carry an
  // exponent below every other, so they are always the one scaled; an
  // infinity or not-a-number stays what it is when scaled, so the double
  // addition gives IEEE's answer for every special operand.
  friend WideNumber operator+(WideNumber a, WideNumber b) {
    const bool a_larger = a.exponent_ >= b.exponent_;
    const WideNumber larger = a_larger ? a : b;
    const WideNumber smaller = a_larger ? b : a;
    const std::int64_t shift = larger.exponent_ - smaller.exponent_;
    const double scaled = smaller.significand_ * PowerOfTwo(shift < kNegligibleShift ? -shift : -kNegligibleShift);
    return Normalized(larger.significand_ + scaled, larger.exponent_);
  }

  friend WideNumber operator-(WideNumber a) {
    a.significand_ = -a.significand_;
    return a;
  }

  friend WideNumber operator-(WideNumber a, WideNumber b) { return a + -b; }

  // Identical representation: the same value, the same sign of zero, and
  // any two not-a-number values count as equal.
  friend bool SameValue(WideNumber a, WideNumber b) {
    if (a.IsNaN() || b.IsNaN()) return a.IsNaN() && b.IsNaN();
    return std::bit_cast<std::uint64_t>(a.significand_) == std::bit_cast<std::uint64_t>(b.significand_) &&
           a.exponent_ == b.exponent_;
  }

 private:
  // Far below any exponent a finite non-zero value can reach, and far from
  // overflowing when a few of them are added up.
  static constexpr std::int64_t kZeroExponent = -(std::int64_t{1} << 40);
  // Past this distance between exponents the smaller operand lies far below
  // half the larger one's last place and cannot change the rounded sum;
  // scaling by no more than this keeps it a normal double.
  static constexpr std::int64_t kNegligibleShift = 100;

  // A finite non-zero value is significand_ * 2^exponent_ with the
  // significand in [1, 2); a zero is a signed zero significand with
  // kZeroExponent; infinities and not-a-number are held in significand_ as
  // themselves, with exponent_ 0.
  constexpr WideNumber(double significand, std::int64_t exponent) : significand_(significand), exponent_(exponent) {}

  // `significand` times 2^`exponent` in the held form. The significand is
  // a product, quotient or sum of held significands, so it is never a
  // denormal: its exponent field alone tells zero, special and normal
  // apart, and a normal one is moved into [1, 2) exactly.
  static WideNumber Normalized(double significand, std::int64_t exponent) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(significand);
    const std::uint64_t field = bits & kExponentMask;
    if (field == 0) return WideNumber(significand, kZeroExponent);
    if (field == kExponentMask) return WideNumber(significand, 0);
    const auto shift = static_cast<std::int64_t>(ExponentField(significand)) - kExponentBias;
    return WideNumber(std::bit_cast<double>((bits & ~kExponentMask) | BiasedExponent(0)), exponent + shift);
  }

  // Held significands are never denormal.
  bool IsFiniteNonZero() const { return significand_ != 0 && IsFinite(significand_); }

  double significand_ = 0.0;
  std::int64_t exponent_ = kZeroExponent;
};

}  // namespace matrix
