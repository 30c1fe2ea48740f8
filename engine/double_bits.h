// The layout of an IEEE-754 double, the one place that decodes it: a sign
// bit, an 11-bit biased exponent field and a 52-bit fraction, which for a
// normal number follows an implicit 1. A field of 0 holds the zeros and the
// denormals (no implicit 1, the exponent of the field 1); a field of all
// ones the infinities and not-a-number.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/strict_double.h"

namespace matrix {

inline constexpr int kFractionBits = 52;
inline constexpr int kExponentBias = 1023;
// The exponents of the normal doubles.
inline constexpr int kLowestNormalExponent = -1022;
inline constexpr int kHighestExponent = 1023;
inline constexpr std::uint64_t kSignMask = std::uint64_t{1} << 63;
inline constexpr std::uint64_t kExponentMask = std::uint64_t{0x7ff} << kFractionBits;
inline constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;

// The biased exponent field of x.
inline std::uint64_t ExponentField(double x) {
  return (std::bit_cast<std::uint64_t>(x) & kExponentMask) >> kFractionBits;
}

// Neither an infinity nor a not-a-number.
inline bool IsFinite(double x) { return (std::bit_cast<std::uint64_t>(x) & kExponentMask) != kExponentMask; }

// The field's bits of the normal exponent `exponent`, to be combined with a
// sign and a fraction.
inline constexpr std::uint64_t BiasedExponent(std::int64_t exponent) {
  return static_cast<std::uint64_t>(exponent + kExponentBias) << kFractionBits;
}

// The binary exponent e of a finite non-zero number, |x| in [2^e, 2^(e+1)),
// denormals included.
inline int BinaryExponent(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const auto field = static_cast<int>(ExponentField(x));
  // A denormal's last place is 2^(kLowestNormalExponent - kFractionBits),
  // its highest bit 63 - countl_zero places above that.
  return field != 0 ? field - kExponentBias
                    : kLowestNormalExponent - kFractionBits + 63 - std::countl_zero(bits & kFractionMask);
}

// 2^exponent, for an exponent of a normal double.
inline double PowerOfTwo(std::int64_t exponent) { return std::bit_cast<double>(BiasedExponent(exponent)); }

// A finite x as ±significand 2^exponent, the significand the integer of
// its 53 bits (below 2^52 for a denormal, 0 for a zero).
struct DoubleParts {
  std::uint64_t significand = 0;
  int exponent = 0;
  bool negative = false;
};
inline DoubleParts Split(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const auto field = static_cast<int>(ExponentField(x));
  const std::uint64_t fraction = bits & kFractionMask;
  const bool normal = field != 0;
  return {normal ? fraction | (std::uint64_t{1} << kFractionBits) : fraction,
          (normal ? field : 1) - kExponentBias - kFractionBits, (bits & kSignMask) != 0};
}

}  // namespace matrix
