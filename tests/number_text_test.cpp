/*
 * Checks the conversion between text and numbers both ways: ParseCount and ParseNumber turn text
 * into an int or a double, and FormatNumber writes a double as padded text. Fixed tables pin the
 * edge cases, with parsed doubles compared bit for bit and formatted text compared with its
 * leading spaces. Format turns FormatNumber's buffer into a string for the comparisons. The last
 * test instead sets it against Expected, a slower second route to the same text through printf and
 * strtod, over seeded random values and the neighbours of powers of ten.
 */
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace matrix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares bit patterns, so the sign of zero counts.
#define EXPECT_SAME_DOUBLE(expected, actual)                                                              \
  EXPECT_EQ(std::bit_cast<std::uint64_t>(double{expected}), std::bit_cast<std::uint64_t>(double{actual})) \
      << #expected << " vs " << (actual)

struct CountCase {
  const char* text;
  int expected;
};

// Too large a number keeps its low 32 bits, read as signed: 4294967297 is 2^32 + 1 and gives 1,
// while 2147483648 gives INT_MIN. Leading white space is the ASCII kind only, so bytes 133 and 160
// stop the reading before the 5 and yield 0.
TEST(ParseCount, ReadsAsAtoiWithWrapAround) {
  const CountCase cases[] = {
      {"2", 2},
      {"   12abc", 12},
      {"\t\n\v\f\r 7", 7},
      {"-3", -3},
      {"abc", 0},
      {"", 0},
      {"12.7", 12},
      {"1e3", 1},
      {"+12", 12},
      {"0x10", 0},
      {"+-1", 0},
      {"- 1", 0},
      {"\2405", 0},  // byte 160, then 5
      {"\2055", 0},  // byte 133, then 5
      {"4294967297", 1},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MIN},
      {"-2147483648", INT_MIN},
      {"4294967295", -1},
      {"99999999999999999999", 1661992959},
      {"-0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCount(c.text), c.expected) << '"' << c.text << '"';
}

// An octal escape takes at most three digits, so the literal holds 1, 2, a zero byte, 3 and 4. The
// explicit length of 5 keeps the bytes after the zero in the string, where they must not count.
TEST(ParseCount, StopsAtAnEmbeddedZeroByte) { EXPECT_EQ(ParseCount(std::string("12\00034", 5)), 12); }

struct NumberCase {
  const char* text;
  double expected;
};

// Text after the longest valid number is ignored, and an exponent letter without digits belongs to
// that rest, so "1e+" is 1. The letter d works as e does. With no digits to read, the result is
// positive zero, even after a minus sign.
TEST(ParseNumber, LongestValidPrefix) {
  const NumberCase cases[] = {
      {"1.5e2", 0x1.2cp+7},
      {"-.5", -0x1p-1},
      {"1d-3", 0x1.0624dd2f1a9fcp-10},
      {"1D3", 1000},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"2.5abc", 2.5},
      {"1,5", 1},
      {"1e", 1},
      {"1e+", 1},
      {"1e-x", 1},
      {"1..5", 1},
      {"1.5.5", 1.5},
      {"5.", 5},
      {"  .5e1", 5},
      {"\t+7", 7},
      {"0.1", 0x1.999999999999ap-4},
      {"000000000000000000000000000001.5", 1.5},
      {"0x10", 0},
      {"inf", 0},
      {"nan", 0},
      {".", 0},
      {"-", 0},
      {"- 1", 0},
      {"+-1", 0},
      {"e5", 0},
      {"", 0},
      {"\2401", 0},  // byte 160, then 1
  };
  for (const auto& c : cases) EXPECT_SAME_DOUBLE(c.expected, ParseNumber(c.text)) << '"' << c.text << '"';
}

// Underflow keeps the sign of zero and overflow gives infinity. Half the smallest denormal is
// about 2.47e-324, so 3e-324 rounds up to that denormal and 2e-324 down to zero. A huge exponent
// must not wrap around, and a long run of zeros must cancel against the exponent before the range
// is judged.
TEST(ParseNumber, RangeEdgesAndSignedZero) {
  const NumberCase cases[] = {
      {"-0", -0.0},
      {"-0.000", -0.0},
      {"0", 0.0},
      {"-1e-400", -0.0},
      {"1e-400", 0.0},
      {"1e999", kInf},
      {"-1e999", -kInf},
      {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},
      {"-1.7976931348623157e308", -0x1.fffffffffffffp+1023},
      {"1.7976931348623159e308", kInf},
      {"2.2250738585072014e-308", 0x1p-1022},
      {"2.2250738585072009e-308", 0x0.fffffffffffffp-1022},
      {"4.9406564584124654e-324", 0x0.0000000000001p-1022},
      {"3e-324", 0x0.0000000000001p-1022},
      {"2e-324", 0.0},
      {"1e-320", 0x0.00000000007e8p-1022},
      {"1e-99999999999999999999", 0.0},
      {"1e99999999999999999999", kInf},
      {"-1e+99999999999999999999999999999999999999", -kInf},
      {"0.00000000000000000000000000000000000000001e41", 1},
      {"100000000000000000000000000000000000000000e-41", 1},
  };
  for (const auto& c : cases) EXPECT_SAME_DOUBLE(c.expected, ParseNumber(c.text)) << '"' << c.text << '"';
  // Seventeen digits and 292 zeros make 309 digits, so this is 1.7976931348623157e308 written
  // without an exponent: the largest finite double. The next line's value lies past the point
  // where rounding gives infinity.
  EXPECT_SAME_DOUBLE(0x1.fffffffffffffp+1023, ParseNumber("17976931348623157" + std::string(292, '0')));
  EXPECT_SAME_DOUBLE(kInf, ParseNumber("17976931348623159" + std::string(292, '0')));
}

// Digits beyond the seventeenth can still decide the result: 9007199254740993 is a tie and goes
// down to 2^53, but a single 1 far behind the decimal point breaks the tie upward.
TEST(ParseNumber, NearestDoubleForLongInputs) {
  const NumberCase cases[] = {
      // The exact value of the double nearest 0.1, and one digit past it.
      {"0.1000000000000000055511151231257827021181583404541015625", 0x1.999999999999ap-4},
      {"0.10000000000000000555111512312578270211815834045410156251", 0x1.999999999999ap-4},
      // 2^53 + 1 lies halfway: the even neighbour wins.
      {"9007199254740993", 0x1p+53},
      {"9007199254740993.0000000000000000000000001", 0x1.0000000000001p+53},
      {"118.2825", 0x1.d92147ae147aep+6},
  };
  for (const auto& c : cases) EXPECT_SAME_DOUBLE(c.expected, ParseNumber(c.text)) << '"' << c.text << '"';
}

std::string Format(double value) {
  char out[kMaxNumberText];
  // The result of FormatNumber marks where the text ends, so the string takes just the written
  // part of the buffer and needs no terminating zero.
  return {out, FormatNumber(value, out)};
}

struct FormatCase {
  double value;
  const char* expected;
};

// Five is a minimum width, filled with spaces on the left, and the minus sign counts towards it:
// -0.7 gets one space, while 0.00012345 runs to ten characters uncut.
TEST(FormatNumber, SixDigitsPaddedToFive) {
  const FormatCase cases[] = {
      {0.5, "  0.5"},
      {123, "  123"},
      {-17, "  -17"},
      {1, "    1"},
      {-1, "   -1"},
      {19, "   19"},
      {2.0 / 3.0, "0.666667"},
      {0.1 + 0.2, "  0.3"},
      {0.333333333, "0.333333"},
      {-0.166666666, "-0.166667"},
      {12345, "12345"},
      {123456, "123456"},
      {100000, "100000"},
      {0.6, "  0.6"},
      {-0.7, " -0.7"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.001, "0.001"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.value), c.expected) << std::hexfloat << c.value;
}

// The exponent has at least three digits, and trailing zeros of the mantissa are dropped along
// with a bare point. Fixed notation ends below 0.0001 and from 1e6 upward.
TEST(FormatNumber, ExponentNotation) {
  const FormatCase cases[] = {
      {1e6, "1e+006"},
      {1.234567e6, "1.23457e+006"},
      {0.00001, "1e-005"},
      {0.0000999995, "9.99995e-005"},
      {1e10, "1e+010"},
      {2.5e-7, "2.5e-007"},
      {1.23457e100, "1.23457e+100"},
      {1e308, "1e+308"},
      {0x1.fffffffffffffp+1023, "1.79769e+308"},
      {0x0.0000000000001p-1022, "4.94066e-324"},
      {-0x1p-1022, "-2.22507e-308"},
      {-1e-100, "-1e-100"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.value), c.expected) << std::hexfloat << c.value;
}

// Rounding looks at the 17-digit text only, so halves go away from zero as
// that text shows them, and carries may reach the first digit.
TEST(FormatNumber, RoundsTheSeventeenDigitTextByItsSeventhDigit) {
  // The notation is chosen after rounding: 999999.5 carries to 1000000 and so moves to exponent
  // notation, while 0.00009999995 carries to 0.0001 and moves into fixed notation.
  const FormatCase cases[] = {
      {118.2825, "118.283"},  // the double lies below ...825
      {0.5324255, "0.532426"},   {-118.2825, "-118.283"}, {9.999995, "   10"},
      {999999.5, "1e+006"},      {999999.4, "999999"},    {123456.5, "123457"},
      {0.00009999995, "0.0001"}, {9999995, "1e+007"},     {99999.95, "99999.9"},  // 9.9999949999999997e4
      {99999.96, "100000"},      {1.0000005, "    1"},                            // 1.0000004999999999
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.value), c.expected) << std::hexfloat << c.value;
}

// Zero loses its sign, unlike in ParseNumber, and a not-a-number gives the same text whatever its
// sign bit.
TEST(FormatNumber, ZeroAndNonFiniteValues) {
  const FormatCase cases[] = {
      {0.0, "    0"},
      {-0.0, "    0"},
      {kInf, "1.#INF"},
      {-kInf, "-1.#INF"},
      {std::numeric_limits<double>::quiet_NaN(), "-1.#IND"},
      {-std::numeric_limits<double>::quiet_NaN(), "-1.#IND"},
      {kInf - kInf, "-1.#IND"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.value), c.expected) << std::hexfloat << c.value;
}

// The format stated independently: printf's correctly rounded 17-digit
// text, rounded by its seventh digit, then laid out by printf's %g and given
// a three-digit exponent.
std::string Expected(double value) {
  char text[64];
  // With the sign removed, the positions are fixed: the first digit at 0, the point at 1, sixteen
  // digits from 2, the letter e at 18 and the signed exponent from 19.
  std::snprintf(text, sizeof text, "%.16e", std::fabs(value));
  std::string digits = std::string(1, text[0]) + std::string(text + 2, 16);
  int exponent = std::atoi(text + 19);
  std::string six = digits.substr(0, 6);
  if (digits[6] >= '5') {
    // Trailing nines turn to zeros until a digit can take the carry. If all six were nines, i ends
    // at -1 and the number becomes 1.00000 with the next exponent, as 9.999995 becomes 10.
    int i = 5;
    while (i >= 0 && six[i] == '9') six[i--] = '0';
    if (i >= 0) {
      ++six[i];
    } else {
      six = "100000";
      ++exponent;
    }
  }
  // Fixed notation from %g itself; in exponent notation %g lays out the
  // digits, and the exponent is written here, as denormals could not carry
  // six digits through a double.
  const bool fixed = exponent >= -4 && exponent < 6;
  // 0.5324255 has the digits 532425|5, which round to 532426 with exponent -1, so the text is
  // 5.32426e-1 and prints as 0.532426. For 1234567 the exponent is set to 0 here, giving 1.23457,
  // and e+006 is appended below.
  const std::string rounded = six.substr(0, 1) + "." + six.substr(1) + "e" + std::to_string(fixed ? exponent : 0);
  // Six digits survive the trip through a double, so %.6g does not round a second time; it only
  // places the point and drops trailing zeros.
  std::snprintf(text, sizeof text, "%.6g", std::strtod(rounded.c_str(), nullptr));
  std::string shown = text;
  if (!fixed) {
    const std::string magnitude = std::to_string(std::abs(exponent));
    // A double's decimal exponent has at most three digits, so the count of zeros cannot go below
    // none.
    shown += std::string(exponent < 0 ? "e-" : "e+") + std::string(3 - magnitude.size(), '0') + magnitude;
  }
  if (value < 0) shown = "-" + shown;
  // The sizes are unsigned, so the subtraction must be skipped for longer text or it would wrap to
  // a huge count.
  return std::string(shown.size() < 5 ? 5 - shown.size() : 0, ' ') + shown;
}

// Doubles of every magnitude, denormals included; short decimals, whose
// seventeen digits often end in a half; and the neighbours of the powers
// of ten.
TEST(FormatNumber, AgreesWithAnIndependentStatementOfTheFormat) {
  std::mt19937_64 random(8);
  std::uniform_int_distribution<std::uint64_t> any_bits;
  for (int i = 0; i < 200000; ++i) {
    const double value = std::bit_cast<double>(any_bits(random) & ~(std::uint64_t{0x7ff} << 52)) *
                         std::ldexp(1.0, std::uniform_int_distribution<int>(0, 2098)(random) - 1000);
    // Expected has no rule for the spellings of infinity and not-a-number, so those values stay
    // with the table test above, as does zero.
    if (std::isfinite(value) && value != 0) {
      ASSERT_EQ(Format(value), Expected(value)) << std::hexfloat << value;
    }
  }
  std::uniform_int_distribution<int> integer(1, 99999999);
  std::uniform_int_distribution<int> places(0, 12);
  for (int i = 0; i < 100000; ++i) {
    // Integers of up to eight digits often have a seventh digit that decides the rounding, and the
    // division moves the point across both notations.
    const double value = (i % 2 == 0 ? 1 : -1) * integer(random) / std::pow(10.0, places(random));
    ASSERT_EQ(Format(value), Expected(value)) << std::hexfloat << value;
  }
  for (int k = -320; k <= 308; ++k) {
    const double power = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
    double below = power;
    double above = power;
    for (int step = 0; step < 3; ++step) {
      // Each step moves one double further from the power. Just below it the digits are a row of
      // nines, so rounding carries through all six and raises the exponent.
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, kInf);
      for (const double value : {below, power, above}) {
        if (value != 0 && std::isfinite(value)) {
          ASSERT_EQ(Format(value), Expected(value)) << std::hexfloat << value;
        }
      }
    }
  }
}

}  // namespace
}  // namespace matrix
