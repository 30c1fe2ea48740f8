/*
 * Checks the inverse of small matrices bit for bit against a table, then the ordering functions
 * its result carries. Each case is built from plain rows, inverted and read back as rows, so sizes
 * are compared before entries.
 */
#include "invert/inverse.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tests/matrix_builder.h"

namespace matrix {
namespace {

using testing::Contents;
using testing::MakeMatrix;
using testing::Rows;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

struct InverseCase {
  const char* name;
  Rows a;
  Rows expected;  // no rows: not invertible; NaN matches any NaN
};

TEST(Inverse, Table) {
  // Each expected entry is a signed cofactor over the determinant. For {{inf, 1}, {1, 1}} the
  // determinant is inf, so the entries are 1/inf = 0, -1/inf = -0.0 and inf/inf = NaN.
  const InverseCase cases[] = {
      {"2x2", {{4, 7}, {2, 6}}, {{0.6, -0.7}, {-0.2, 0.4}}},
      {"singular", {{1, 2}, {2, 4}}, {}},
      {"1x1", {{2}}, {{0.5}}},
      {"1x1 zero", {{0}}, {}},
      {"diagonal", {{2, 0}, {0, 4}}, {{0.5, -0.0}, {-0.0, 0.25}}},
      // Off the diagonal the odd positions hold negative zeros.
      {"identity 2", {{1, 0}, {0, 1}}, {{1, -0.0}, {-0.0, 1}}},
      {"identity 3", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, -0.0, 0}, {-0.0, 1, -0.0}, {0, -0.0, 1}}},
      {"not-a-number determinant", {{kInf, 1}, {1, 0}}, {}},
      {"infinite determinant", {{kInf, 1}, {1, 1}}, {{0, -0.0}, {-0.0, kNaN}}},
      // The determinant 1e-400 is not zero, but as a double it is.
      {"determinant below the double range", {{1e-200, 0}, {0, 1e-200}}, {{kInf, kNaN}, {kNaN, kInf}}},
      {"minus infinite determinant", {{1, kInf}, {1, 1}}, {{-0.0, kNaN}, {0, -0.0}}},
  };
  for (const auto& c : cases) {
    const Rows got = Contents(Inverse(MakeMatrix(c.a)));
    // Must stop the test on a mismatch, since the loops index the expected rows by the result's
    // size. A case with no expected rows ends here.
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), c.expected[i].size()) << c.name;
      for (std::size_t j = 0; j < got[i].size(); ++j) {
        const double want = c.expected[i][j];
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(got[i][j])) << c.name << " at " << i << "," << j;
        } else {
          // Compares bits because == takes 0.0 and -0.0 as equal, which would hide a wrong zero
          // sign.
          EXPECT_EQ(std::bit_cast<std::uint64_t>(want), std::bit_cast<std::uint64_t>(got[i][j]))
              << c.name << " at " << i << "," << j << ": " << got[i][j];
        }
      }
    }
  }
}

TEST(Inverse, ResultRowsCarryTheirOrderingFunctions) {
  const Matrix r = Inverse(MakeMatrix({{4, 7}, {2, 6}}));
  EXPECT_EQ(r.Greater(), &RowGreater);
  EXPECT_EQ(r.Less(), &RowLess);
  // The outer list orders rows and a row orders numbers, so the two levels need different
  // functions.
  EXPECT_EQ(r.At(1).Greater(), &NumberGreater);
  EXPECT_EQ(r.At(1).Less(), &NumberLess);
}

}  // namespace
}  // namespace matrix
