// A binary floating-point number with double's 53-bit significand in the
// exponent range of the 80-bit extended format: the numbers an x87
// register holds under a precision control of 53 bits. Normal numbers run
// from 2^-16382 to just below 2^16384; below them come denormals, whose
// last place is fixed at 2^-16434, 52 places below the lowest normal
// exponent, as a double's is below its own. Every operation rounds to
// nearest-even once: past the largest finite number to an infinity, in the
// denormal range to its grid. Signed zeros, infinities and not-a-number
// behave as in IEEE arithmetic. Storing into a double rounds the already
// rounded value once more, the way a register is stored.
//
// Why the edges are exact. With its exponent unbounded, a result rounded
// to 53 bits lies past the largest finite number exactly when IEEE
// rounding overflows, so an exponent past the highest one means infinity.
// Below 2^-16382 the format is double's denormal range moved down by
// 2^15360, the same distance as at the top: a result there is the exact
// result times 2^15360 rounded by one double operation, then moved back.
// A product or a quotient is therefore made again from its operands scaled
// by exact powers of two, so that the double operation's rounding is the
// only one. A sum needs nothing: both operands are multiples of 2^-16434,
// so a sum below 2^-16382 is such a multiple of fewer than 53 bits, which
// the addition gives exactly.
//
// Everything but the rare results off the normal range is inline and made
// of double operations on significands in [1, 2) and bit operations on
// their representation: no library call, so the computations' inner loops
// can use it at full speed. Where a bound proves that no result leaves the
// normal range, the kind without the tests of its edges is faster still.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "engine/double_bits.h"

namespace matrix {

template <bool kChecked>
class WideNumberOf {
 public:
  // The exponents of the normal numbers.
  static constexpr std::int64_t kLowestWideExponent = -16382;
  static constexpr std::int64_t kHighestWideExponent = 16383;

  // Zero, positive.
  constexpr WideNumberOf() = default;

  // The same value in the other kind.
  template <bool kOther>
  explicit WideNumberOf(WideNumberOf<kOther> other) : significand_(other.significand_), exponent_(other.exponent_) {}

  // Exactly the given double.
  explicit WideNumberOf(double value) {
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

  // The value times 2^`exponent`, rounded as a product: exact wherever the
  // result is normal. Zeros, infinities and not-a-number stay as they are.
  WideNumberOf TimesPowerOfTwo(std::int64_t exponent) const {
    if (!IsFiniteNonZero()) return *this;
    const WideNumberOf scaled = Normalized(significand_, exponent_ + exponent);
    if (!scaled.IsDenormal()) [[likely]]
      return scaled;
    return FromDoubleRange(significand_ * kHalfScale * PowerOfTwo(Clamped(exponent_ + exponent) - kHalfExponent));
  }

  // The held form, and a value from it: what passes a value exactly
  // between processes, which may hold doubles in another byte order.
  double HeldSignificand() const { return significand_; }
  std::int64_t HeldExponent() const { return exponent_; }
  static WideNumberOf FromHeld(double significand, std::int64_t exponent) { return {significand, exponent}; }

  bool IsZero() const { return significand_ == 0.0; }
  bool IsNaN() const { return significand_ != significand_; }
  bool IsFinite() const { return matrix::IsFinite(significand_); }

  friend WideNumberOf operator*(WideNumberOf a, WideNumberOf b) {
    // A product of significands in [1, 2) lies in [1, 4].
    const std::int64_t exponent = a.exponent_ + b.exponent_;
    if (!kChecked || Inside(exponent, 0, 2)) [[likely]]
      return Held(a.significand_ * b.significand_, exponent);
    return OffRangeProduct(a, b);
  }

  friend WideNumberOf operator/(WideNumberOf a, WideNumberOf b) {
    // A quotient of significands in [1, 2) lies in (1/2, 2].
    const std::int64_t exponent = a.exponent_ - b.exponent_;
    if (!kChecked || Inside(exponent, -1, 1)) [[likely]]
      return Held(a.significand_ / b.significand_, exponent);
    return OffRangeQuotient(a, b);
  }

  // The operand with the smaller exponent is scaled to the other's, exactly,
  // and the two significands are added with one rounding. Zeros carry an
  // exponent below every other, so they are always the one scaled; an
  // infinity or not-a-number stays what it is when scaled, so the double
  // addition gives IEEE's answer for every special operand.
  friend WideNumberOf operator+(WideNumberOf a, WideNumberOf b) {
    const bool a_larger = a.exponent_ >= b.exponent_;
    const WideNumberOf larger = a_larger ? a : b;
    const WideNumberOf smaller = a_larger ? b : a;
    const std::int64_t shift = larger.exponent_ - smaller.exponent_;
    const double scaled = smaller.significand_ * PowerOfTwo(shift < kNegligibleShift ? -shift : -kNegligibleShift);
    // The sum is below 2^(exponent + 2), and exact where it falls below the
    // normal range: it can only overflow from the highest exponent.
    if (!kChecked || larger.exponent_ < kHighestWideExponent) [[likely]]
      return Held(larger.significand_ + scaled, larger.exponent_);
    return Normalized(larger.significand_ + scaled, larger.exponent_);
  }

  friend WideNumberOf operator-(WideNumberOf a) {
    a.significand_ = -a.significand_;
    return a;
  }

  friend WideNumberOf operator-(WideNumberOf a, WideNumberOf b) { return a + -b; }

  // Identical representation: the same value, the same sign of zero, and
  // any two not-a-number values count as equal.
  friend bool SameValue(WideNumberOf a, WideNumberOf b) {
    if (a.IsNaN() || b.IsNaN()) return a.IsNaN() && b.IsNaN();
    return std::bit_cast<std::uint64_t>(a.significand_) == std::bit_cast<std::uint64_t>(b.significand_) &&
           a.exponent_ == b.exponent_;
  }

 private:
  template <bool>
  friend class WideNumberOf;

  // Far below any exponent a finite non-zero value can reach.
  static constexpr std::int64_t kZeroExponent = -(std::int64_t{1} << 40);
  // Past this distance between exponents the smaller operand lies far below
  // half the larger one's last place and cannot change the rounded sum;
  // scaling by no more than this keeps it a normal double. Two denormals
  // are never this far apart.
  static constexpr std::int64_t kNegligibleShift = 100;
  // The format's exponents less double's, at both ends of the range.
  static constexpr std::int64_t kDoubleOffset = kLowestWideExponent - kLowestNormalExponent;
  // Half of a denormal's way into double's range, by which the first
  // operand is scaled, exactly: the rest is left to the second, which stays
  // normal for every exponent Clamped gives.
  static constexpr std::int64_t kHalfExponent = -600;
  static constexpr double kHalfScale = 0x1p-600;

  // A finite non-zero value is significand_ * 2^exponent_ with the
  // significand in [1, 2); a zero is a signed zero significand with
  // kZeroExponent; infinities and not-a-number are held in significand_ as
  // themselves, with exponent_ 0.
  constexpr WideNumberOf(double significand, std::int64_t exponent) : significand_(significand), exponent_(exponent) {}

  // `significand` times 2^`exponent` in the held form, an infinity past the
  // highest exponent. The significand is a product, quotient or sum of held
  // significands, so it is never a denormal: its exponent field alone tells
  // zero, special and normal apart, and a normal one is moved into [1, 2)
  // exactly. Below the lowest exponent the value is 53 bits, not yet on the
  // denormals' grid.
  static WideNumberOf Normalized(double significand, std::int64_t exponent) {
    const WideNumberOf held = Held(significand, exponent);
    if (held.exponent_ > kHighestWideExponent) [[unlikely]]
      return WideNumberOf(
          std::bit_cast<double>((std::bit_cast<std::uint64_t>(significand) & kSignMask) | kExponentMask), 0);
    return held;
  }

  // The same where the result is known not to pass the highest exponent.
  static WideNumberOf Held(double significand, std::int64_t exponent) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(significand);
    const std::uint64_t field = bits & kExponentMask;
    if (field == 0) return WideNumberOf(significand, kZeroExponent);
    if (field == kExponentMask) return WideNumberOf(significand, 0);
    const std::int64_t scaled = exponent + static_cast<std::int64_t>(ExponentField(significand)) - kExponentBias;
    return WideNumberOf(std::bit_cast<double>((bits & ~kExponentMask) | BiasedExponent(0)), scaled);
  }

  // Whether every result from 2^(exponent + low) to 2^(exponent + high) is
  // a normal number of the format, tested on the operands' exponents alone,
  // off the chain of dependent operations.
  static bool Inside(std::int64_t exponent, int low, int high) {
    return static_cast<std::uint64_t>(exponent + low - kLowestWideExponent) <=
           static_cast<std::uint64_t>(kHighestWideExponent - high - (kLowestWideExponent - low));
  }

  // Below the normal range, and so not yet rounded to the denormals' grid.
  bool IsDenormal() const { return exponent_ < kLowestWideExponent && exponent_ != kZeroExponent; }

  // The exponent of a value below the normal range moved into double's,
  // no lower than where every significand below 4 rounds to zero there.
  static std::int64_t Clamped(std::int64_t exponent) { return std::max<std::int64_t>(exponent - kDoubleOffset, -1100); }

  // A product or a quotient off the normal range: zero, special, infinite
  // or below the normal range, out of line. Below it, a b 2^15360 is the
  // product of the two scaled significands, both normal doubles, and the
  // same for the quotient.
  [[gnu::noinline]] static WideNumberOf OffRangeProduct(WideNumberOf a, WideNumberOf b) {
    const WideNumberOf product = Normalized(a.significand_ * b.significand_, a.exponent_ + b.exponent_);
    if (!product.IsDenormal()) return product;
    return FromDoubleRange((a.significand_ * kHalfScale) *
                           (b.significand_ * PowerOfTwo(Clamped(a.exponent_ + b.exponent_) - kHalfExponent)));
  }
  [[gnu::noinline]] static WideNumberOf OffRangeQuotient(WideNumberOf a, WideNumberOf b) {
    const WideNumberOf quotient = Normalized(a.significand_ / b.significand_, a.exponent_ - b.exponent_);
    if (!quotient.IsDenormal()) return quotient;
    return FromDoubleRange((a.significand_ * kHalfScale) /
                           (b.significand_ * PowerOfTwo(kHalfExponent - Clamped(a.exponent_ - b.exponent_))));
  }

  // A double rounded in double's denormal range moved back down.
  static WideNumberOf FromDoubleRange(double value) {
    const WideNumberOf moved(value);
    return moved.IsZero() ? moved : WideNumberOf(moved.significand_, moved.exponent_ + kDoubleOffset);
  }

  // Held significands are never denormal.
  bool IsFiniteNonZero() const { return significand_ != 0 && matrix::IsFinite(significand_); }

  double significand_ = 0.0;
  std::int64_t exponent_ = kZeroExponent;
};

// The wide number, every operation tested at the edges of its range.
using WideNumber = WideNumberOf<true>;

// The same numbers without those tests, for computations that a bound
// (term_bounds.h) keeps inside the normal range throughout, where they are
// never taken: the same bits, as fast as no edges.
using InRangeWideNumber = WideNumberOf<false>;

}  // namespace matrix
