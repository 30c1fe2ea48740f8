#include "engine/wide_number.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The format's edges, on every processor: its largest and smallest
// numbers, the ties between them and the next, and the double rounding a
// product must not make.
TEST(WideNumber, StopsAtTheEdgesOfTheExtendedRange) {
  const W top = W(0x1p+1000).TimesPowerOfTwo(15383);      // 2^16383
  const W bottom = W(0x1p-1000).TimesPowerOfTwo(-15382);  // 2^-16382
  const W largest = W(0x1.fffffffffffffp+0).TimesPowerOfTwo(16383);
  EXPECT_TRUE(largest.IsFinite());
  EXPECT_FALSE((top * W(2.0)).IsFinite());
  EXPECT_FALSE((largest + top.TimesPowerOfTwo(-53)).IsFinite()) << "halfway to 2^16384 rounds up";
  EXPECT_TRUE(SameValue(largest, largest + top.TimesPowerOfTwo(-54)));
  EXPECT_TRUE(SameValue(-top * W(4.0), W(-kInf)));
  // The denormals' last place is 2^-16434; half of it rounds to even.
  const W smallest = bottom.TimesPowerOfTwo(-52);
  EXPECT_FALSE(smallest.IsZero());
  EXPECT_TRUE((smallest * W(0.5)).IsZero());
  EXPECT_TRUE(SameValue(smallest * W(1.5), smallest * W(2.0)));
  EXPECT_TRUE(SameValue(smallest * W(-0.75), -smallest));
  EXPECT_TRUE(SameValue(smallest / W(3.0), W(0.0)));
  EXPECT_TRUE(SameValue((-smallest) * W(0.25), W(-0.0)));
  // 2^-16400 keeps 35 bits. (1 + 2^-33)(1 - 2^-35) = 1 + 3 2^-35 - 2^-68
  // lies just below a tie, which a 53-bit rounding first would make and
  // then round to even, up.
  const W low = bottom.TimesPowerOfTwo(-18);
  EXPECT_TRUE(SameValue(low * W(1 + 0x1p-36), low));
  EXPECT_TRUE(SameValue(low * W(1 + 0x1p-33) * W(1 - 0x1p-35), low * W(1 + 0x1p-34)));
  // Sums below the normal range are exact; a term there stays in a sum.
  EXPECT_TRUE(SameValue(low * W(3.0) - low * W(2.0), low));
  EXPECT_TRUE(SameValue((bottom + smallest) - bottom, smallest));
  EXPECT_TRUE((smallest - smallest).IsZero());
  // Nothing a double holds is near an edge.
  EXPECT_TRUE(SameValue(W(0x1p-1074) * W(0x1p-1074), W(0x1p-1074).TimesPowerOfTwo(-1074)));
  EXPECT_TRUE(SameValue(W(0x1p+1023) / W(0x1p-1074), W(0x1p+1000).TimesPowerOfTwo(1097)));
}

#if defined(__x86_64__) || defined(__i386__)

// The x87 unit under a precision control of 53 bits, rounding to nearest,
// while it lives: its long double is the format the wide type follows.
class X87AtDoublePrecision {
 public:
  X87AtDoublePrecision() {
    __asm__ volatile("fnstcw %0" : "=m"(saved_));
    const std::uint16_t control = (saved_ & ~0x0f00) | 0x0200;
    __asm__ volatile("fldcw %0" : : "m"(control));
  }
  ~X87AtDoublePrecision() { __asm__ volatile("fldcw %0" : : "m"(saved_)); }
  X87AtDoublePrecision(const X87AtDoublePrecision&) = delete;
  X87AtDoublePrecision& operator=(const X87AtDoublePrecision&) = delete;

 private:
  std::uint16_t saved_ = 0;
};

// Both forms of ±significand 2^exponent, the significand in [1, 2) cut to
// the bits the format holds there.
struct Operand {
  W wide;
  long double x87;
};
Operand MakeOperand(double significand, int exponent) {
  // Below 2^-16382 the last place is 2^-16434.
  const int dropped = std::max(0, -16434 - (exponent - 52));
  if (dropped > 0) {
    const double unit = std::ldexp(1.0, std::min(dropped, 60) - 52);
    significand = std::trunc(significand / unit) * unit;
  }
  return {W(significand).TimesPowerOfTwo(exponent), std::ldexp(static_cast<long double>(significand), exponent)};
}

// The wide number and the register hold the same value.
::testing::AssertionResult SameAsX87(W wide, long double x87) {
  if (std::isnan(x87)) {
    return wide.IsNaN() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "not NaN";
  }
  int exponent = 0;
  const long double fraction = x87 == 0 || std::isinf(x87) ? x87 : std::frexp(x87, &exponent);
  const double expected = static_cast<double>(fraction);
  const double actual = wide.TimesPowerOfTwo(-exponent).ToDouble();
  if (Bits(expected) == Bits(actual)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hexfloat << "x87 " << expected << " * 2^" << exponent << ", wide "
                                       << actual << " * 2^" << exponent;
}

// Products, quotients and sums at both ends of the range, in its denormals
// and past its largest number, against the x87 unit itself.
TEST(WideNumber, RoundsAtTheEdgesOfItsRangeAsTheX87UnitAtDoublePrecision) {
  if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP() << "long double is not the x87 format";
  const X87AtDoublePrecision precision;
  std::mt19937_64 random(20270102);
  std::uniform_real_distribution<double> fraction(1, 2);
  std::uniform_int_distribution<int> near_edge(-70, 14);
  std::uniform_int_distribution<int> spread(-8000, 8000);
  std::uniform_int_distribution<int> small(-60, 60);
  const auto significand = [&] {
    double x = fraction(random);
    // Short significands make ties and exact results common.
    if (random() % 3 == 0) x = std::ldexp(std::round(std::ldexp(x, 5)), -5);
    return random() % 2 == 0 ? -x : x;
  };
  for (int i = 0; i < 300000; ++i) {
    const bool top = i % 2 == 0;
    // The exponent the result lands near.
    const int target = top ? 16383 - near_edge(random) / 5 : -16382 + near_edge(random);
    const int first = std::clamp(target / 2 + spread(random), -16434, 16383);
    const Operand a = MakeOperand(significand(), first);
    const Operand b = MakeOperand(significand(), std::clamp(target - first, -16434, 16383));
    ASSERT_TRUE(SameAsX87(a.wide * b.wide, a.x87 * b.x87)) << i << " product";
    const Operand c = MakeOperand(significand(), std::clamp(first - target, -16434, 16383));
    ASSERT_TRUE(SameAsX87(a.wide / c.wide, a.x87 / c.x87)) << i << " quotient";
    const Operand d = MakeOperand(significand(), std::clamp(target + small(random), -16434, 16383));
    const Operand e = MakeOperand(significand(), std::clamp(target + small(random), -16434, 16383));
    ASSERT_TRUE(SameAsX87(d.wide + e.wide, d.x87 + e.x87)) << i << " sum";
    ASSERT_TRUE(SameAsX87(d.wide - e.wide, d.x87 - e.x87)) << i << " difference";
    const int scale = small(random) * 3;
    ASSERT_TRUE(SameAsX87(d.wide.TimesPowerOfTwo(scale), d.x87 * std::ldexp(1.0L, scale))) << i << " scaled";
  }
}

#endif

}  // namespace
}  // namespace matrix
