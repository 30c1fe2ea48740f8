// The exact path against the literal expansion, bit for bit, on the kinds
// of matrices whose expansion rounds nowhere; where the expansion can no
// longer run, against closed forms.
#include "invert/exact/exact_determinant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "invert/determinant_plan.h"
#include "invert/expansion/permutation_expansion.h"
#include "invert/inverse.h"
#include "tests/entry_kinds.h"
#include "tests/expanded_inverse.h"
#include "tests/matrix_builder.h"
#include "tests/reference/reference_expansion.h"

namespace matrix {
namespace {

using testing::Contents;
using testing::MakeMatrix;
using testing::Rows;
using testing::Same;

std::vector<double> Flat(const Rows& rows) {
  std::vector<double> flat;
  for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
  return flat;
}

// Kinds of matrices whose expansion rounds nowhere, of any order n.
using Maker = std::function<Rows(std::uint32_t n, std::mt19937_64& random)>;

struct MatrixKind {
  const char* name;
  Maker make;
};

Rows Filled(std::uint32_t n, const std::function<double(std::uint32_t, std::uint32_t)>& entry) {
  Rows rows(n, std::vector<double>(n));
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) rows[r][c] = entry(r, c);
  }
  return rows;
}

double Pick(std::mt19937_64& random, std::initializer_list<double> values) {
  std::uniform_int_distribution<std::size_t> index(0, values.size() - 1);
  return values.begin()[index(random)];
}

const MatrixKind kKinds[] = {
    {"identity",
     [](std::uint32_t n, std::mt19937_64&) { return Filled(n, [](auto r, auto c) { return r == c ? 1.0 : 0.0; }); }},
    {"diagonal",
     [](std::uint32_t n, std::mt19937_64& random) {
       return Filled(n, [&](auto r, auto c) { return r == c ? Pick(random, {1, -2, 3, 0.5, -0.25, 8}) : 0.0; });
     }},
    {"signed permutation",
     [](std::uint32_t n, std::mt19937_64& random) {
       std::vector<std::uint32_t> to(n);
       for (std::uint32_t k = 0; k < n; ++k) to[k] = k;
       std::shuffle(to.begin(), to.end(), random);
       return Filled(n, [&](auto r, auto c) { return to[r] == c ? Pick(random, {1, -1}) : 0.0; });
     }},
    {"tridiagonal",
     [](std::uint32_t n, std::mt19937_64&) {
       return Filled(n, [](auto r, auto c) { return r == c ? 2.0 : (r + 1 == c || c + 1 == r ? -1.0 : 0.0); });
     }},
    {"upper triangular",
     [](std::uint32_t n, std::mt19937_64& random) {
       return Filled(n, [&](auto r, auto c) {
         return r == c ? Pick(random, {1, -1, 2, -2}) : (c > r ? Pick(random, {0, 1, -3, 5, 7}) : 0.0);
       });
     }},
    {"plus and minus one",
     [](std::uint32_t n, std::mt19937_64& random) {
       return Filled(n, [&](auto, auto) { return Pick(random, {1, -1}); });
     }},
    {"small integers",
     [](std::uint32_t n, std::mt19937_64& random) {
       return Filled(n, [&](auto, auto) { return Pick(random, {0, 1, -1, 2, -2, 3}); });
     }},
    {"halves and quarters",
     [](std::uint32_t n, std::mt19937_64& random) {
       return Filled(n, [&](auto, auto) { return Pick(random, {0.5, -0.25, 0, 0.75, -1.5}); });
     }},
    {"banded",
     [](std::uint32_t n, std::mt19937_64& random) {
       return Filled(n, [&](auto r, auto c) { return r + 2 >= c && c + 2 >= r ? Pick(random, {1, -2, 3}) : 0.0; });
     }},
    {"sparse with signed zeros",
     [](std::uint32_t n, std::mt19937_64& random) {
       return Filled(n, [&](auto, auto) { return Pick(random, {0.0, -0.0, 0.0, -0.0, 1, -2}); });
     }},
    // Each row at its own power of two: small integers times 2^-600, times
    // 2^600, times 1/2 and times 1.
    {"rows of different scales",
     [](std::uint32_t n, std::mt19937_64& random) {
       return Filled(n, [&](auto r, auto) {
         const double scale[] = {0x1p-600, 0x1p600, 0.5, 1};
         return Pick(random, {0, 1, -1, 3}) * scale[r % 4];
       });
     }},
    // 2^600 among integers, where no term with all its factors non-zero
    // takes it.
    {"triangular with 2^600",
     [](std::uint32_t n, std::mt19937_64& random) {
       return Filled(n, [&](auto r, auto c) {
         return r == c ? Pick(random, {1, -2}) : (c > r ? Pick(random, {0, 3, 0x1p600, -0x1p600}) : 0.0);
       });
     }},
    {"a zero row",
     [](std::uint32_t n, std::mt19937_64& random) {
       return Filled(n, [&](auto r, auto) { return r == n / 2 ? 0.0 : Pick(random, {1, -1, 2}); });
     }},
};

// Every kind at every order the literal expansion can run: the exact path
// takes the determinant, and gives the literal one to the bit; the inverse
// matches the literal inverse to the bit.
TEST(ExactDeterminant, EveryKindMatchesTheLiteralExpansion) {
  std::mt19937_64 random(23);
  for (const auto& kind : kKinds) {
    for (std::uint32_t n = 1; n <= 8; ++n) {
      for (int trial = 0; trial < (n <= 6 ? 6 : 2); ++trial) {
        const Rows rows = kind.make(n, random);
        const std::string what = std::string(kind.name) + " n=" + std::to_string(n) + " trial " + std::to_string(trial);
        const Matrix a = MakeMatrix(rows);
        IntegerForm form;
        ASSERT_TRUE(FindExactForm(Flat(rows).data(), n, form) != PermanentSize::kUnproven) << what;
        ASSERT_TRUE(SameValue(ExactDeterminant(form), reference::Determinant(a))) << what;
        const Rows expected = Contents(reference::Inverse(a));
        const Rows got = Contents(Inverse(a));
        ASSERT_EQ(expected.size(), got.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i) {
          for (std::size_t j = 0; j < got.size(); ++j) ASSERT_TRUE(Same(expected[i][j], got[i][j])) << what;
        }
      }
    }
  }
}

// Beyond the reference's reach, the expansion the program runs where the
// exact path does not apply: determinants at 10x10 and 11x11, and 12x12 for
// every third kind, whose 12! terms take half a second (a minute under a
// sanitizer, which skips them); inverses by the cofactor formula over it at
// 10x10.
#ifdef MATRIX_SANITIZED
constexpr std::uint32_t kLargestOrder = 11;
#else
constexpr std::uint32_t kLargestOrder = 12;
#endif

TEST(ExactDeterminant, EveryKindMatchesTheExpansionAtTenToTwelve) {
  std::mt19937_64 random(29);
  for (std::size_t k = 0; k < std::size(kKinds); ++k) {
    const MatrixKind& kind = kKinds[k];
    for (std::uint32_t n = 10; n <= (k % 3 == 0 ? kLargestOrder : 11); ++n) {
      const Rows rows = kind.make(n, random);
      const std::vector<double> flat = Flat(rows);
      IntegerForm form;
      ASSERT_TRUE(FindExactForm(flat.data(), n, form) != PermanentSize::kUnproven) << kind.name;
      ASSERT_TRUE(SameValue(ExactDeterminant(form), ExpandDeterminant(flat.data(), n))) << kind.name << " n=" << n;
    }
    const Rows rows = kind.make(10, random);
    const Rows expected = testing::InverseByExpansion(rows);
    const Rows got = Contents(Inverse(MakeMatrix(rows)));
    ASSERT_EQ(got.size(), expected.size()) << kind.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      for (std::size_t j = 0; j < got.size(); ++j) {
        ASSERT_TRUE(Same(expected[i][j], got[i][j])) << kind.name << " entry " << i << ", " << j;
      }
    }
  }
}

// Where the permanent of the magnitudes passes 2^53 the path is not taken.
// All twelve entries of a row and of a column odd: 12x12 of ±3 has 12! 3^12
// below it; 12x12 of ±5, 12! 5^12, above. One entry raised in the ±3 matrix
// makes it 11! 3^11 (x + 33): 2^53 lies between x = 1239 and x = 1241. The
// scaling cannot help, the entries being odd.
TEST(ExactDeterminant, TakenJustInsideTheBoundAndNotOutside) {
  std::mt19937_64 random(31);
  const auto signs = [&](double magnitude) {
    return Flat(Filled(12, [&](auto, auto) { return Pick(random, {magnitude, -magnitude}); }));
  };
  IntegerForm form;
  EXPECT_TRUE(FindExactForm(signs(3).data(), 12, form) != PermanentSize::kUnproven);
  EXPECT_FALSE(FindExactForm(signs(5).data(), 12, form) != PermanentSize::kUnproven);
  std::vector<double> raised = signs(3);
  raised[5 * 12 + 7] = 1239;
  EXPECT_TRUE(FindExactForm(raised.data(), 12, form) != PermanentSize::kUnproven);
  raised[5 * 12 + 7] = -1241;
  EXPECT_FALSE(FindExactForm(raised.data(), 12, form) != PermanentSize::kUnproven);
  // Every 11x11 minor of the ±5 matrix is within: 11! 5^11 is below 2^53.
  EXPECT_TRUE(FindExactForm(signs(5).data(), 11, form) != PermanentSize::kUnproven);
  // Not finite: no integer form.
  std::vector<double> infinite = signs(1);
  infinite[3] = INFINITY;
  EXPECT_FALSE(FindExactForm(infinite.data(), 12, form) != PermanentSize::kUnproven);
}

// A singular matrix whose expansion rounds nowhere has determinant +0, and
// no inverse.
TEST(ExactDeterminant, ASingularMatrixIsZeroAtOnce) {
  const Rows rows = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, -1, 0}, {-0.0, 5, 1, 1}};
  IntegerForm form;
  ASSERT_TRUE(FindExactForm(Flat(rows).data(), 4, form) != PermanentSize::kUnproven);
  const WideNumber det = ExactDeterminant(form);
  EXPECT_TRUE(det.IsZero());
  EXPECT_FALSE(std::signbit(det.ToDouble()));
  EXPECT_EQ(Inverse(MakeMatrix(rows)).Count(), 0u);
}

// Orders the expansion could never reach, against closed forms of the
// inverse, each entry rounded as the cofactor formula rounds it.
TEST(ExactDeterminant, LargeInversesMatchTheirClosedForms) {
  std::mt19937_64 random(37);
  const auto expect = [](const Rows& rows, const std::function<double(std::uint32_t, std::uint32_t)>& entry,
                         const std::string& what) {
    const Rows got = Contents(Inverse(MakeMatrix(rows)));
    ASSERT_EQ(got.size(), rows.size()) << what;
    for (std::uint32_t i = 0; i < got.size(); ++i) {
      for (std::uint32_t j = 0; j < got.size(); ++j) {
        ASSERT_TRUE(Same(got[i][j], entry(i, j))) << what << " entry " << i << ", " << j << ": " << got[i][j];
      }
    }
  };
  // The quotient of a zero minor by +1 or -1 is a signed zero, negated
  // where i + j is odd.
  const auto zero = [](std::uint32_t i, std::uint32_t j, double det_sign) {
    const double quotient = det_sign < 0 ? -0.0 : 0.0;
    return (i + j) % 2 == 1 ? quotient * -1.0 : quotient;
  };
  expect(
      kKinds[0].make(30, random), [&](auto i, auto j) { return i == j ? 1.0 : zero(i, j, 1); }, "identity 30");

  // Powers of two, so the product of 50 of them is one too.
  Rows diagonal = Filled(50, [&](auto r, auto c) { return r == c ? Pick(random, {1, -2, 0.5, -0.25, 8}) : 0.0; });
  double sign = 1;
  for (std::uint32_t k = 0; k < 50; ++k) sign = std::signbit(diagonal[k][k]) ? -sign : sign;
  expect(
      diagonal, [&](auto i, auto j) { return i == j ? 1 / diagonal[i][i] : zero(i, j, sign); }, "diagonal 50");

  // The inverse of a signed permutation is its transpose; the sign of its
  // determinant is the permutation's parity times its entries' signs.
  const Rows permutation = kKinds[2].make(40, random);
  std::vector<std::uint32_t> to(40);
  sign = 1;
  for (std::uint32_t r = 0; r < 40; ++r) {
    for (std::uint32_t c = 0; c < 40; ++c) {
      if (permutation[r][c] != 0) to[r] = c;
    }
    if (permutation[r][to[r]] < 0) sign = -sign;
  }
  for (std::uint32_t r = 0; r < 40; ++r) {
    for (std::uint32_t q = r + 1; q < 40; ++q) {
      if (to[q] < to[r]) sign = -sign;
    }
  }
  expect(
      permutation, [&](auto i, auto j) { return permutation[j][i] != 0 ? permutation[j][i] : zero(i, j, sign); },
      "signed permutation 40");

  for (const std::uint32_t order : {24u, 40u}) {
    const Rows tridiagonal = kKinds[3].make(order, random);
    expect(
        tridiagonal,
        [&](auto i, auto j) {
          const double k = static_cast<double>(std::min(i, j) + 1) * (order - std::max(i, j));
          return k / (order + 1);
        },
        "tridiagonal " + std::to_string(order));
  }
}

// The count over sets of columns at any size and in any order of the rows:
// a 65x65 unit upper bidiagonal matrix, whose inverse has (-1)^(j-i) on
// and above the diagonal, and a 63x63 cycle whose even rows up to 28 were
// typed first, both exact for the matrix and every minor.
TEST(ExactDeterminant, CountsPastSixtyFourRowsInAnyRowOrder) {
  const Rows bidiagonal = Filled(65, [](auto r, auto c) { return c == r || c == r + 1 ? 1.0 : 0.0; });
  const Rows cycle = Filled(63, [](auto r, auto c) { return c == r || c == (r + 1) % 63 ? 1.0 : 0.0; });
  const Rows typed = [&] {
    Rows rows;
    for (std::uint32_t r = 0; r <= 28; r += 2) rows.push_back(cycle[r]);
    for (std::uint32_t r = 0; r < 63; ++r) {
      if (r > 28 || r % 2 == 1) rows.push_back(cycle[r]);
    }
    return rows;
  }();
  for (const Rows* rows : {&bidiagonal, &typed}) {
    const DeterminantPlan plan = PlanInverse(MakeMatrix(*rows));
    ASSERT_EQ(plan.matrix.way, DeterminantWay::kExact) << rows->size();
    for (const PlannedWay& minor : plan.minors) ASSERT_EQ(minor.way, DeterminantWay::kExact) << rows->size();
  }
  const Rows inverse = Contents(Inverse(MakeMatrix(bidiagonal)));
  ASSERT_EQ(inverse.size(), 65u);
  for (std::uint32_t i = 0; i < 65; ++i) {
    for (std::uint32_t j = 0; j < 65; ++j) {
      const double expected = j < i ? ((i + j) % 2 == 1 ? -0.0 : 0.0) : ((j - i) % 2 == 1 ? -1.0 : 1.0);
      ASSERT_TRUE(Same(expected, inverse[i][j])) << i << ", " << j << ": " << inverse[i][j];
    }
  }
}

}  // namespace
}  // namespace matrix
