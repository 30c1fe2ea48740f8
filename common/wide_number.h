// A binary floating-point number with double's 53-bit significand and an
// exponent range far wider than double's (and than the 80-bit extended
// format's). Every operation rounds to nearest-even once, exactly as IEEE
// double arithmetic would with an unbounded exponent; signed zeros,
// infinities and not-a-number behave as in IEEE arithmetic. Storing into a
// double rounds the already rounded value once more, the way a wide register
// is stored.
#pragma once

#include <cstdint>

namespace matrix {

class WideNumber {
 public:
  // Zero, positive.
  constexpr WideNumber() = default;
  // Exactly the given double.
  explicit WideNumber(double value);

  // The value rounded to double: infinity above its range, a denormal or a
  // signed zero below it.
  double ToDouble() const;

  bool IsZero() const { return significand_ == 0.0; }
  bool IsNaN() const { return significand_ != significand_; }

  friend WideNumber operator+(WideNumber a, WideNumber b);
  friend WideNumber operator-(WideNumber a, WideNumber b);
  friend WideNumber operator*(WideNumber a, WideNumber b);
  friend WideNumber operator/(WideNumber a, WideNumber b);
  friend WideNumber operator-(WideNumber a);

  // Identical representation: the same value, the same sign of zero, and
  // any two not-a-number values count as equal.
  friend bool SameValue(WideNumber a, WideNumber b);

 private:
  // A finite non-zero value is significand_ * 2^exponent_ with the
  // significand in [1, 2); zeros, infinities and not-a-number are held in
  // significand_ as themselves with exponent_ 0.
  WideNumber(double significand, std::int64_t exponent) : significand_(significand), exponent_(exponent) {}
  static WideNumber Normalized(double significand, std::int64_t exponent);
  bool IsFiniteNonZero() const;

  double significand_ = 0.0;
  std::int64_t exponent_ = 0;
};

}  // namespace matrix
