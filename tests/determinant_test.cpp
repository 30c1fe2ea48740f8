#include "invert/determinant.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tests/matrix_builder.h"

namespace matrix {
namespace {

using testing::MakeMatrix;
using testing::Rows;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct DeterminantCase {
  const char* name;
  Rows m;
  double expected;  // the result stored as a double; NaN matches any NaN
};

TEST(Determinant, Table) {
  const DeterminantCase cases[] = {
      {"2x2", {{4, 7}, {2, 6}}, 10},
      {"singular 2x2", {{1, 2}, {2, 4}}, 0},
      {"3x3 identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
      {"3x3 diagonal", {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, 24},
      {"empty", {}, 1},
      {"1x1", {{-2.5}}, -2.5},
      {"1x1 negative zero turns positive", {{-0.0}}, 0.0},
      {"small integers", {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}, -3},
      {"rows exchanged", {{4, 5, 6}, {1, 2, 3}, {7, 8, 10}}, 3},
      {"infinity meets zero", {{kInf, 1}, {1, 0}}, std::nan("")},
      {"infinities of both signs", {{kInf, kInf}, {1, 1}}, std::nan("")},
      {"infinite", {{kInf, 1}, {1, 1}}, kInf},
      // Both terms are 1e400 beyond double's range; they cancel exactly.
      {"terms beyond the double range cancel", {{1e200, 1e200}, {1e200, 1e200}}, 0},
      // The partial product 2^1201 leaves the range; the term comes back.
      {"a term that leaves the range and returns",
       {{0x1.8p+600, 0, 0}, {0, 0x1.4p+600, 0}, {0, 0, 0x1p-1000}},
       0x1.ep+200},
      {"a term below the denormals that returns",
       {{0x1.8p-600, 0, 0}, {0, 0x1.4p-600, 0}, {0, 0, 0x1p+1000}},
       0x1.ep-200},
      // Terms 1, 2^-53, -1 in that order: 1 + 2^-53 rounds to 1 and the
      // exact value 2^-53 is lost. With the first two rows exchanged the
      // terms come as 1, -1, -2^-53 and the result is not the negation.
      {"order of the additions", {{1, 1, 0}, {1, 1, -0x1p-53}, {0, 1, 1}}, 0.0},
      {"order of the additions, rows exchanged", {{1, 1, -0x1p-53}, {1, 1, 0}, {0, 1, 1}}, -0x1p-53},
  };
  for (const auto& c : cases) {
    const double got = Determinant(MakeMatrix(c.m)).ToDouble();
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.name << ": " << got;
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(c.expected), std::bit_cast<std::uint64_t>(got))
          << c.name << ": " << std::hexfloat << got;
    }
  }
}

TEST(Determinant, ResultStaysUnroundedUntilStored) {
  const WideNumber tiny = Determinant(MakeMatrix({{1e-200, 0}, {0, 1e-200}}));
  EXPECT_FALSE(tiny.IsZero());
  EXPECT_EQ(tiny.ToDouble(), 0.0);
  EXPECT_EQ((tiny * WideNumber(0x1p+1000)).ToDouble(),
            (WideNumber(1e-200) * WideNumber(1e-200) * WideNumber(0x1p+1000)).ToDouble());
  // A term just below the normal range keeps all 53 bits: as a double it
  // would be a denormal 1.5 + 2^-50 (times 2^-1024), one bit short.
  const WideNumber just_below = Determinant(MakeMatrix({{0x1.8p-512, 0}, {0, 0x1.0000000000002p-512}}));
  EXPECT_TRUE(SameValue(just_below, WideNumber(0x1.8000000000003p-1000) * WideNumber(0x1p-24)));
}

}  // namespace
}  // namespace matrix
