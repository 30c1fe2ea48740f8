#include "common/wide_number.h"

#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace matrix {

namespace {

constexpr std::uint64_t kExponentMask = 0x7ff0000000000000u;
constexpr std::uint64_t kExponentOfOne = 0x3ff0000000000000u;

// Past this distance between exponents the smaller operand lies below a
// quarter of the larger one's last place and cannot change the rounded sum.
constexpr std::int64_t kNegligibleShift = 64;

bool FiniteNonZero(double x) { return x != 0.0 && std::isfinite(x); }

}  // namespace

WideNumber::WideNumber(double value) {
  if (!FiniteNonZero(value)) {
    significand_ = value;
    return;
  }
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);  // exact, also for denormals
  significand_ = fraction * 2.0;
  exponent_ = exponent - 1;
}

// `significand` must be a normal double; the result holds it scaled into
// [1, 2) with the exponent moved to match, which is exact.
WideNumber WideNumber::Normalized(double significand, std::int64_t exponent) {
  const auto bits = std::bit_cast<std::uint64_t>(significand);
  const auto shift = static_cast<std::int64_t>((bits & kExponentMask) >> 52) - 1023;
  const double scaled = std::bit_cast<double>((bits & ~kExponentMask) | kExponentOfOne);
  return WideNumber(scaled, exponent + shift);
}

bool WideNumber::IsFiniteNonZero() const { return FiniteNonZero(significand_); }

double WideNumber::ToDouble() const {
  if (!IsFiniteNonZero()) return significand_;
  if (exponent_ > 1023) return std::copysign(std::numeric_limits<double>::infinity(), significand_);
  if (exponent_ >= -1022) return std::ldexp(significand_, static_cast<int>(exponent_));
  // Below 2^-1080 even the largest significand is under half the smallest
  // denormal.
  if (exponent_ < -1080) return std::copysign(0.0, significand_);
  // The first product is exact; the second is the one rounding into the
  // denormal range.
  return (significand_ * 0x1p-1000) * std::ldexp(1.0, static_cast<int>(exponent_ + 1000));
}

WideNumber operator*(WideNumber a, WideNumber b) {
  // A special operand: the significand fields multiply as IEEE doubles do
  // (a finite non-zero significand stands in for its value's sign).
  if (!a.IsFiniteNonZero() || !b.IsFiniteNonZero()) return WideNumber(a.significand_ * b.significand_, 0);
  return WideNumber::Normalized(a.significand_ * b.significand_, a.exponent_ + b.exponent_);
}

WideNumber operator/(WideNumber a, WideNumber b) {
  if (!a.IsFiniteNonZero() || !b.IsFiniteNonZero()) return WideNumber(a.significand_ / b.significand_, 0);
  return WideNumber::Normalized(a.significand_ / b.significand_, a.exponent_ - b.exponent_);
}

WideNumber operator+(WideNumber a, WideNumber b) {
  if (!a.IsFiniteNonZero() || !b.IsFiniteNonZero()) {
    if (a.IsZero() && b.IsFiniteNonZero()) return b;
    if (b.IsZero() && a.IsFiniteNonZero()) return a;
    return WideNumber(a.significand_ + b.significand_, 0);
  }
  if (a.exponent_ < b.exponent_) std::swap(a, b);
  const std::int64_t shift = a.exponent_ - b.exponent_;
  if (shift > kNegligibleShift) return a;
  // Both addends are exact normal doubles below 4 and the sum is rounded
  // once; a non-zero sum is at least 2^-117, so it is normal too.
  const double sum = a.significand_ + std::ldexp(b.significand_, -static_cast<int>(shift));
  if (sum == 0.0) return WideNumber();
  return WideNumber::Normalized(sum, a.exponent_);
}

WideNumber operator-(WideNumber a) {
  a.significand_ = -a.significand_;
  return a;
}

WideNumber operator-(WideNumber a, WideNumber b) { return a + -b; }

bool SameValue(WideNumber a, WideNumber b) {
  if (a.IsNaN() || b.IsNaN()) return a.IsNaN() && b.IsNaN();
  return std::bit_cast<std::uint64_t>(a.significand_) == std::bit_cast<std::uint64_t>(b.significand_) &&
         a.exponent_ == b.exponent_;
}

}  // namespace matrix
