#include "engine/wide_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace matrix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using W = WideNumber;

std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

#define EXPECT_SAME_DOUBLE(expected, actual) \
  EXPECT_EQ(Bits(double{expected}), Bits(double{actual})) << #expected << " vs " << (actual)

TEST(WideNumber, ProductsAndSumsLeaveTheDoubleRangeAndComeBack) {
  EXPECT_SAME_DOUBLE(0.0, (W(1e200) * W(1e200) - W(1e200) * W(1e200)).ToDouble());
  EXPECT_SAME_DOUBLE(1e308, (W(1e308) * W(10) - W(1e308) * W(9)).ToDouble());
  EXPECT_SAME_DOUBLE(kInf, (W(1e200) * W(1e200)).ToDouble());
  EXPECT_SAME_DOUBLE(-kInf, (W(-1e200) * W(1e200)).ToDouble());
  EXPECT_SAME_DOUBLE(-0.0, (W(-1e-200) * W(1e-200)).ToDouble());
  // 2^-1100 is nothing as a double, but the product keeps it.
  EXPECT_SAME_DOUBLE(0x1.8p-100, (W(0x1.8p-600) * W(0x1p-500) * W(0x1p+1000)).ToDouble());
  EXPECT_SAME_DOUBLE(0x1p-1000, (W(0x1p-600) * W(0x1p-500) / W(0x1p-100)).ToDouble());
}

TEST(WideNumber, SpecialValuesFollowIeeeRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan((W(kInf) * W(0.0)).ToDouble()));
  EXPECT_TRUE(std::isnan((W(kInf) - W(kInf)).ToDouble()));
  EXPECT_TRUE(std::isnan((W(kInf) / W(-kInf)).ToDouble()));
  EXPECT_TRUE(std::isnan((W(0.0) / W(0.0)).ToDouble()));
  EXPECT_TRUE(std::isnan((W(nan) + W(1)).ToDouble()));
  EXPECT_TRUE(W(nan).IsNaN());
  EXPECT_SAME_DOUBLE(-kInf, (W(1) / W(-0.0)).ToDouble());
  EXPECT_SAME_DOUBLE(kInf, (W(kInf) + W(-1e300)).ToDouble());
  EXPECT_SAME_DOUBLE(-0.0, (W(-0.0) + W(-0.0)).ToDouble());
  EXPECT_SAME_DOUBLE(0.0, (W(-0.0) + W(0.0)).ToDouble());
  EXPECT_SAME_DOUBLE(0.0, (W(0.0) - W(0.0)).ToDouble());
  EXPECT_SAME_DOUBLE(0.0, (W(3) - W(3)).ToDouble());
  EXPECT_SAME_DOUBLE(-0.0, (W(-3) * W(0.0)).ToDouble());
  EXPECT_SAME_DOUBLE(-0.0, (W(2) / W(-kInf)).ToDouble());
  EXPECT_SAME_DOUBLE(-5.0, (W(-0.0) + W(-5)).ToDouble());
  EXPECT_TRUE(W(-0.0).IsZero());
  EXPECT_FALSE(W(0x1p-1074).IsZero());
}

TEST(WideNumber, StoringRoundsTheRoundedValueAgain) {
  // The exact product is 2^-1075 * (1 + 2^-54 + 2^-80): a double multiply
  // rounds it up to the smallest denormal, while the 53-bit result is
  // 2^-1075, a tie that the store rounds to zero.
  const double a = (1 + 0x1p-27) * 0x1p-500;
  const double b = (1 - 0x1p-27 + 0x1p-53) * 0x1p-575;
  EXPECT_SAME_DOUBLE(0x1p-1074, a * b);
  EXPECT_SAME_DOUBLE(0.0, (W(a) * W(b)).ToDouble());
  // Denormal inputs are exact and come back unchanged.
  EXPECT_SAME_DOUBLE(0x0.0000000000001p-1022, W(0x0.0000000000001p-1022).ToDouble());
  EXPECT_SAME_DOUBLE(-0x0.8p-1022, W(-0x0.8p-1022).ToDouble());
  EXPECT_SAME_DOUBLE(0x0.fffffffffffffp-1022, W(0x0.fffffffffffffp-1022).ToDouble());
  EXPECT_SAME_DOUBLE(0x1.fffffffffffffp+1023, W(0x1.fffffffffffffp+1023).ToDouble());
  // Halfway between the largest double and 2^1024 the store overflows.
  EXPECT_SAME_DOUBLE(kInf, (W(0x1.fffffffffffffp+1023) + W(0x1p+970)).ToDouble());
  EXPECT_SAME_DOUBLE(0x1.fffffffffffffp+1023, (W(0x1.fffffffffffffp+1023) + W(0x1.fffffffffffffp+969)).ToDouble());
}

// Random operands whose results stay normal: every operation must give the
// bits plain double arithmetic gives.
TEST(WideNumber, AgreesWithDoubleArithmeticInsideItsRange) {
  std::mt19937_64 random(20261222);
  std::uniform_int_distribution<int> exponent(-300, 300);
  std::uniform_real_distribution<double> fraction(-2, 2);
  const auto draw = [&] { return std::ldexp(fraction(random), exponent(random)); };
  for (int i = 0; i < 200000; ++i) {
    double x = draw();
    double y = draw();
    if (i % 4 == 0) y = std::ldexp(x, static_cast<int>(i % 70) - 35) * (i % 8 == 0 ? -1 : 1);
    const auto check = [&](double plain, W wide) {
      if (std::isnormal(plain)) {
        ASSERT_EQ(Bits(plain), Bits(wide.ToDouble())) << std::hexfloat << x << ' ' << y;
      }
      if (plain == 0) {
        ASSERT_TRUE(wide.IsZero());
      }
    };
    check(x + y, W(x) + W(y));
    check(x - y, W(x) - W(y));
    check(x * y, W(x) * W(y));
    check(x / y, W(x) / W(y));
  }
}

// Scaling operands by powers of two scales the results exactly, however far
// outside double's range the scaled values lie.
TEST(WideNumber, ResultsScaleWithTheExponentFarOutsideTheDoubleRange) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> fraction(-4, 4);
  const W up = W(0x1p+1000) * W(0x1p+1000) * W(0x1p+1000);  // 2^3000
  const W down = W(0x1p-1000) * W(0x1p-1000) * W(0x1p-1000);
  for (int i = 0; i < 20000; ++i) {
    const double x = fraction(random);
    const double y = std::ldexp(fraction(random), static_cast<int>(i % 130) - 65);
    EXPECT_EQ(Bits(x + y), Bits(((W(x) * up + W(y) * up) * down).ToDouble()));
    EXPECT_EQ(Bits(x * y), Bits((W(x) * up * (W(y) * down)).ToDouble()));
    EXPECT_EQ(Bits(x / y), Bits((W(x) * down / (W(y) * down)).ToDouble()));
  }
}

}  // namespace
}  // namespace matrix
