/*
 * Checks the helpers that take a double apart by its bits against the standard library's
 * arithmetic. Each value is split, rebuilt with ldexp and compared exactly, so the tests depend on
 * what the parts mean and not on how they are extracted.
 */
#include "engine/double_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace matrix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSmallestDenormal = std::numeric_limits<double>::denorm_min();

// Each case against the layout's meaning: x == ±significand 2^exponent,
// and |x| in [2^e, 2^(e+1)) for the binary exponent e.
TEST(DoubleBits, SplitAndBinaryExponent) {
  struct Case {
    double x;
    int binary_exponent;
  };
  // For example, -3 times the smallest denormal is -1.5 * 2^-1073, hence -1073.
  const Case cases[] = {
      {1.0, 0},
      {-1.5, 0},
      {0x1.fffffffffffffp+1023, 1023},
      {0x1p-1022, -1022},                // the smallest normal
      {0x1.ffffffffffffep-1023, -1023},  // the largest denormal
      {0x1p-1060, -1060},                // a denormal's single bit
      {kSmallestDenormal, -1074},
      {-3 * kSmallestDenormal, -1073},
      {0.1, -4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BinaryExponent(c.x), c.binary_exponent) << std::hexfloat << c.x;
    EXPECT_LE(std::ldexp(1.0, c.binary_exponent), std::fabs(c.x)) << std::hexfloat << c.x;
    // For exponent 1023 the bound overflows to infinity, and the comparison still holds.
    EXPECT_LT(std::fabs(c.x), std::ldexp(2.0, c.binary_exponent)) << std::hexfloat << c.x;
    const DoubleParts parts = Split(c.x);
    EXPECT_EQ(parts.negative, c.x < 0) << std::hexfloat << c.x;
    // At most 53 bits, so the conversion to double below is exact.
    EXPECT_LT(parts.significand, std::uint64_t{1} << 53);
    const double magnitude = std::ldexp(static_cast<double>(parts.significand), parts.exponent);
    EXPECT_EQ(parts.negative ? -magnitude : magnitude, c.x) << std::hexfloat << c.x;
  }
  // Zero lies in no interval [2^e, 2^(e+1)), so it stays out of the table.
  EXPECT_EQ(Split(0.0).significand, 0u);
  // Needs its own check, since -0.0 < 0 is false.
  EXPECT_TRUE(Split(-0.0).negative);
}

TEST(DoubleBits, FiniteAndPowersOfTwo) {
  for (const double x : {0.0, -0.0, kSmallestDenormal, 1.0, -0x1.fffffffffffffp+1023}) EXPECT_TRUE(IsFinite(x)) << x;
  for (const double x : {kInf, -kInf, std::nan(""), -std::nan("")}) EXPECT_FALSE(IsFinite(x)) << x;
  // Covers both ends of the normal range.
  for (const int e : {-1022, -1, 0, 52, 1023}) EXPECT_EQ(PowerOfTwo(e), std::ldexp(1.0, e)) << e;
}

}  // namespace
}  // namespace matrix
