// The walk over the non-zero terms against the literal algorithm, bit for
// bit, zeros' signs included, on every shape of sparse matrix and every
// kind of finite entry.
#include "invert/nonzero/nonzero_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "invert/determinant.h"
#include "invert/determinant_costs.h"
#include "invert/determinant_plan.h"
#include "invert/determinant_schedule.h"
#include "invert/determinant_tasks.h"
#include "invert/expansion/double_range.h"
#include "invert/expansion/permutation_expansion.h"
#include "invert/inverse.h"
#include "tests/entry_kinds.h"
#include "tests/expanded_inverse.h"
#include "tests/matrix_builder.h"
#include "tests/reference/reference_expansion.h"
#include "tests/sparse_shapes.h"

namespace matrix {
namespace {

using testing::Kind;
using testing::Shape;

std::vector<double> Flat(const testing::Rows& rows) {
  std::vector<double> flat;
  for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
  return flat;
}

// The permutations whose entries are all non-zero, one by one.
double NonZeroTerms(const std::vector<double>& flat, std::uint32_t n) {
  std::vector<std::uint32_t> p(n);
  std::iota(p.begin(), p.end(), 0u);
  double terms = 0;
  do {
    bool nonzero = true;
    for (std::uint32_t r = 0; r < n; ++r) nonzero = nonzero && flat[std::size_t{r} * n + p[r]] != 0;
    terms += nonzero ? 1 : 0;
  } while (std::next_permutation(p.begin(), p.end()));
  return terms;
}

// A map not drawn: the walk decides each column on the way.
const WalkMap kUnmapped;

TEST(NonZeroWalk, MatchesTheLiteralAlgorithmOnEveryShape) {
  std::mt19937_64 random(31);
  const Kind kinds[] = {Kind::kDecimals,  Kind::kSmallIntegers, Kind::kSparse,      Kind::kMidProduct,
                        Kind::kDenormals, Kind::kRangeEdge,     Kind::kSumOverflow, Kind::kScaledLines};
  for (std::uint32_t n = 0; n <= 9; ++n) {
    for (int shape = 0; shape < static_cast<int>(Shape::kCount); ++shape) {
      for (const Kind kind : kinds) {
        const testing::Rows rows = SparseMatrix(static_cast<Shape>(shape), kind, n, random);
        const std::vector<double> flat = Flat(rows);
        const WideNumber expected = reference::Determinant(testing::MakeMatrix(rows));
        const NonZeroPattern pattern = FindPattern(flat.data(), n);
        const WalkMap map = MapWalk(pattern, 1e9);
        ASSERT_TRUE(map.complete);
        const std::string what =
            "n=" + std::to_string(n) + " shape " + std::to_string(shape) + " kind " + std::to_string(int(kind));
        // Along the map, and deciding each column on the way.
        for (const WalkMap* walked : {&map, &kUnmapped}) {
          ASSERT_TRUE(SameValue(expected, WalkWideDeterminant(flat.data(), pattern, *walked))) << what;
          std::vector<double> scaled(flat.size());
          std::int64_t shift = 0;
          if (ScaleIntoDoubleRange(flat.data(), n, 1, scaled.data(), shift)) {
            const double total = WalkDeterminant(scaled.data(), pattern, *walked);
            if (IsFinite(total)) {
              ASSERT_TRUE(SameValue(expected, WideNumber(total).TimesPowerOfTwo(-shift))) << what;
            }
          }
        }
        if (n <= 8) {
          ASSERT_EQ(map.terms, NonZeroTerms(flat, n)) << what;
        }
        // The walk reports every prefix it visits, and the map foresaw
        // each: nothing is left.
        WorkProgress progress;
        progress.Plan(WalkCost(map), WalkCost(map), 1);
        WalkWideDeterminant(flat.data(), pattern, map, {&progress, &WorkProgress::AddToChain});
        ASSERT_EQ(progress.SecondsLeft(1.0), map.terms == 0 ? -1 : 0) << what;
      }
    }
  }
}

// The map's states are exactly the sets of columns the first rows of the
// non-zero terms take, row by row: none is a dead end, none is missing,
// whichever side of the map reached it.
TEST(NonZeroWalk, TheMapHoldsEveryPrefixOfATermAndNothingElse) {
  std::mt19937_64 random(41);
  for (std::uint32_t n = 1; n <= 8; ++n) {
    for (int shape = 0; shape < static_cast<int>(Shape::kCount); ++shape) {
      const std::vector<double> flat = Flat(SparseMatrix(static_cast<Shape>(shape), Kind::kSparse, n, random));
      std::set<std::pair<std::uint32_t, std::uint64_t>> prefixes;
      std::vector<std::uint32_t> p(n);
      std::iota(p.begin(), p.end(), 0u);
      do {
        bool nonzero = true;
        for (std::uint32_t r = 0; r < n; ++r) nonzero = nonzero && flat[std::size_t{r} * n + p[r]] != 0;
        std::uint64_t taken = 0;
        for (std::uint32_t r = 0; nonzero && r <= n; ++r) {
          prefixes.emplace(r, taken);
          if (r < n) taken |= std::uint64_t{1} << p[r];
        }
      } while (std::next_permutation(p.begin(), p.end()));
      const WalkMap map = MapWalk(FindPattern(flat.data(), n), 1e9);
      const std::string what = "n=" + std::to_string(n) + " shape " + std::to_string(shape);
      if (prefixes.empty()) {
        EXPECT_EQ(map.terms, 0) << what;
        continue;
      }
      EXPECT_EQ(map.firsts.size() - 1, prefixes.size()) << what;
      for (const double below : map.below) EXPECT_GE(below, 1) << what;
    }
  }
}

// The literal expansion with its zero terms left out, depth first over the
// non-zero entries and nothing pruned: what the walk must give, at sizes
// where few of these prefixes lead nowhere.
WideNumber OverNonZeros(const double* entries, std::uint32_t n) {
  std::vector<bool> taken(n, false);
  WideNumber total(0.0);
  const auto descend = [&](const auto& self, std::uint32_t row, WideNumber prefix, bool negative) -> void {
    if (row == n) {
      total = negative ? total - prefix : total + prefix;
      return;
    }
    std::uint32_t free_below = 0;
    for (std::uint32_t c = 0; c < n; ++c) {
      if (taken[c]) continue;
      const double x = entries[std::size_t{row} * n + c];
      if (x != 0) {
        taken[c] = true;
        self(self, row + 1, prefix * WideNumber(x), negative != (free_below % 2 == 1));
        taken[c] = false;
      }
      ++free_below;
    }
  };
  descend(descend, 0, WideNumber(1.0), false);
  return total;
}

// Arrow, upper bidiagonal and cycle matrices of decimals, zeros of both
// signs elsewhere, past the 64 rows a single word's sets of columns hold.
testing::Rows LongSparse(int shape, std::uint32_t n, std::mt19937_64& random) {
  testing::Rows rows(n, std::vector<double>(n));
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) {
      const bool in = shape == 0   ? r == 0 || c == 0 || r == c
                      : shape == 1 ? c == r || c == r + 1
                                   : c == r || c == (r + 1) % n;
      rows[r][c] = in ? testing::Entry(Kind::kDecimals, n, random) : (random() % 2 == 0 ? 0.0 : -0.0);
    }
  }
  return rows;
}

// The rows and the columns of `rows` in a random order.
testing::Rows Scrambled(const testing::Rows& rows, std::mt19937_64& random) {
  const auto n = static_cast<std::uint32_t>(rows.size());
  std::vector<std::uint32_t> row_order(n), column_order(n);
  std::iota(row_order.begin(), row_order.end(), 0u);
  std::iota(column_order.begin(), column_order.end(), 0u);
  std::shuffle(row_order.begin(), row_order.end(), random);
  std::shuffle(column_order.begin(), column_order.end(), random);
  testing::Rows scrambled(n, std::vector<double>(n));
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) scrambled[r][c] = rows[row_order[r]][column_order[c]];
  }
  return scrambled;
}

WideNumber LiteralDeterminant(const double* entries, std::uint32_t n) {
  testing::Rows rows(n, std::vector<double>(n));
  for (std::uint32_t k = 0; k < n * n; ++k) rows[k / n][k % n] = entries[k];
  return reference::SparseDeterminant(testing::MakeMatrix(rows));
}

// Past 64 rows along the map and without one, which keeps a matching
// instead, in their rows' order and scrambled, where a row's choice may
// lead nowhere only many rows later.
TEST(NonZeroWalk, PastSixtyFourRowsWithAndWithoutTheMap) {
  std::mt19937_64 random(47);
  for (const std::uint32_t n : {65u, 100u, 129u, 256u}) {
    for (int shape = 0; shape < 3; ++shape) {
      for (const bool scrambled : {false, true}) {
        const testing::Rows rows = LongSparse(shape, n, random);
        const std::vector<double> flat = Flat(scrambled ? Scrambled(rows, random) : rows);
        const NonZeroPattern pattern = FindPattern(flat.data(), n);
        const WalkMap map = MapWalk(pattern, scrambled ? 1e4 : 1e9);
        const std::string what =
            "n=" + std::to_string(n) + " shape " + std::to_string(shape) + (scrambled ? " scrambled" : "");
        ASSERT_TRUE(map.complete || scrambled) << what;
        const WideNumber expected = scrambled ? LiteralDeterminant(flat.data(), n) : OverNonZeros(flat.data(), n);
        for (const WalkMap* walked : {&map, &kUnmapped}) {
          EXPECT_TRUE(SameValue(expected, WalkWideDeterminant(flat.data(), pattern, *walked))) << what;
          std::vector<double> scaled(flat.size());
          std::int64_t shift = 0;
          if (ScaleIntoDoubleRange(flat.data(), n, 1, scaled.data(), shift)) {
            const double total = WalkDeterminant(scaled.data(), pattern, *walked);
            EXPECT_TRUE(SameValue(expected, WideNumber(total).TimesPowerOfTwo(-shift))) << what;
          }
        }
      }
    }
  }
}

// Two non-zero entries a row at random columns, small integers and one
// 0.3: the matrix is exact, most minors too, but not those through the 0.3.
testing::Rows TwoARow(std::uint32_t n, std::mt19937_64& random) {
  testing::Rows rows(n, std::vector<double>(n, 0.0));
  std::vector<std::uint32_t> first(n), second(n);
  std::iota(first.begin(), first.end(), 0u);
  std::iota(second.begin(), second.end(), 0u);
  std::shuffle(first.begin(), first.end(), random);
  std::shuffle(second.begin(), second.end(), random);
  for (std::uint32_t r = 0; r < n; ++r) {
    rows[r][first[r]] = static_cast<double>(1 + random() % 6);
    rows[r][second[r]] = -static_cast<double>(1 + random() % 6);
  }
  rows[n - 2][first[n - 2]] = 0.3;
  return rows;
}

// The inverse's entries in the rows `entries` lists, one entry a pair, as
// the literal determinants give them.
void ExpectLiteralEntries(const testing::Rows& rows, const Matrix& inverse,
                          const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                          const std::string& what) {
  const auto n = static_cast<std::uint32_t>(rows.size()), m = n - 1;
  const std::vector<double> flat = Flat(rows);
  const WideNumber det = LiteralDeterminant(flat.data(), n);
  ASSERT_FALSE(det.IsZero() || det.IsNaN()) << what;
  ASSERT_EQ(inverse.Count(), n) << what;
  std::vector<double> minor(std::size_t{m} * m);
  for (const auto& [i, j] : entries) {
    for (std::uint32_t r = 0; r < m; ++r) {
      for (std::uint32_t c = 0; c < m; ++c) minor[r * m + c] = rows[c < j ? c : c + 1][r < i ? r : r + 1];
    }
    double expected = (LiteralDeterminant(minor.data(), m) / WideNumber(det.ToDouble())).ToDouble();
    if ((i + j) % 2 == 1) expected = expected * -1.0;
    EXPECT_TRUE(testing::Same(expected, inverse.At(i).At(j))) << what << " entry " << i << ", " << j;
  }
}

// Sparse matrices whose minors were once planned to expand all their
// terms: integers with one decimal, where only some minors are exact; a
// scrambled bidiagonal and a scrambled cycle past 64 rows, whose maps
// cannot be drawn within their budgets. No determinant is planned to
// expand every term, and the inverse is the literal one.
TEST(NonZeroWalk, NoSparseDeterminantExpandsEveryTerm) {
  std::mt19937_64 random(61);
  struct Case {
    const char* name;
    testing::Rows rows;
    bool whole;
  };
  const Case cases[] = {
      {"two a row", TwoARow(20, random), true},
      {"scrambled bidiagonal", Scrambled(LongSparse(1, 70, random), random), true},
      {"scrambled cycle", Scrambled(LongSparse(2, 102, random), random), false},
  };
  for (const Case& c : cases) {
    const Matrix a = testing::MakeMatrix(c.rows);
    const DeterminantPlan plan = PlanInverse(a);
    const auto dense = [](DeterminantWay way) {
      return way == DeterminantWay::kDoubles || way == DeterminantWay::kWide;
    };
    EXPECT_FALSE(dense(plan.matrix.way)) << c.name;
    EXPECT_EQ(std::count_if(plan.minors.begin(), plan.minors.end(),
                            [&](const PlannedWay& minor) { return dense(minor.way); }),
              0)
        << c.name;
    if (c.whole) {
      const testing::Rows expected = testing::InverseByCofactors(c.rows, LiteralDeterminant);
      const testing::Rows got = testing::Contents(InverseOnThreads(a, 4));
      ASSERT_EQ(expected.size(), got.size()) << c.name;
      for (std::size_t i = 0; i < got.size(); ++i) {
        for (std::size_t j = 0; j < got.size(); ++j) {
          ASSERT_TRUE(testing::Same(expected[i][j], got[i][j])) << c.name << " entry " << i << ", " << j;
        }
      }
    } else {
      ExpectLiteralEntries(c.rows, Inverse(a), {{0, 0}, {0, 1}, {5, 77}, {101, 100}}, c.name);
    }
  }
}

// Past 256 rows, where sets of columns take more than four words: the
// inverse of a diagonal of quarters and eighths, walked, and the
// determinant of a bidiagonal matrix of integers, exact.
TEST(NonZeroWalk, PastTwoHundredAndFiftySixRows) {
  testing::Rows diagonal(300, std::vector<double>(300, 0.0));
  for (std::uint32_t k = 0; k < 300; ++k) diagonal[k][k] = 1.25 + static_cast<double>(k % 7) / 8;
  testing::Rows bidiagonal(260, std::vector<double>(260, 0.0));
  for (std::uint32_t k = 0; k < 260; ++k) {
    bidiagonal[k][k] = 1;
    if (k + 1 < 260) bidiagonal[k][k + 1] = -2;
  }
  ExpectLiteralEntries(diagonal, Inverse(testing::MakeMatrix(diagonal)), {{0, 0}, {7, 7}, {299, 299}, {3, 4}},
                       "diagonal");
  const DeterminantPlan exact = PlanDeterminant(testing::MakeMatrix(bidiagonal));
  EXPECT_EQ(exact.matrix.way, DeterminantWay::kExact);
  EXPECT_TRUE(SameValue(exact.exact, LiteralDeterminant(Flat(bidiagonal).data(), 260)));
}

// Past 256 rows the minors are planned and walked from the matrix's
// non-zero entries alone: each one is the minor laid out from the matrix,
// none is planned to expand every term, and the inverse's entries are the
// literal ones, for an arrow, a bidiagonal and a cycle, in their rows'
// order and scrambled.
TEST(NonZeroWalk, MinorsPastTwoHundredAndFiftySixRowsFromTheNonZeroEntries) {
  std::mt19937_64 random(79);
  const std::uint32_t n = 300, m = n - 1;
  for (int shape = 0; shape < 3; ++shape) {
    for (const bool scrambled : {false, true}) {
      const std::string what = "shape " + std::to_string(shape) + (scrambled ? " scrambled" : "");
      const testing::Rows rows =
          scrambled ? Scrambled(LongSparse(shape, n, random), random) : LongSparse(shape, n, random);
      const Matrix a = testing::MakeMatrix(rows);
      const DeterminantPlan plan = PlanInverse(a);
      ASSERT_TRUE(plan.nonzero_minors) << what;
      EXPECT_EQ(std::count_if(plan.minors.begin(), plan.minors.end(),
                              [](const PlannedWay& minor) {
                                return minor.way == DeterminantWay::kDoubles || minor.way == DeterminantWay::kWide;
                              }),
                0)
          << what;
      std::vector<double> laid(std::size_t{m} * m);
      for (const std::uint32_t e : {0u, 1u, n, n * n - 1, 12345u, 45678u}) {
        LayMinor(plan, e, laid.data(), 1);
        const NonZeroPattern expected = FindPattern(laid.data(), m);
        const NonZeroMinor minor = MinorOfNonZeros(plan, e);
        ASSERT_EQ(expected.starts, minor.pattern.starts) << what << " minor " << e;
        ASSERT_EQ(expected.columns, minor.pattern.columns) << what << " minor " << e;
        ASSERT_EQ(WithSets(expected).required, WithSets(minor.pattern).required) << what << " minor " << e;
        ASSERT_EQ(WithSets(expected).row_sets, WithSets(minor.pattern).row_sets) << what << " minor " << e;
        ASSERT_EQ(PatternValues(laid.data(), expected), minor.values) << what << " minor " << e;
      }
      ExpectLiteralEntries(rows, Inverse(a), {{0, 0}, {0, 1}, {1, 0}, {17, 250}, {299, 298}, {150, 150}}, what);
    }
  }
}

// Scaling a matrix given by its non-zero entries gives what scaling it laid
// out gives: the same answer, shift and entries, on every kind of entry.
TEST(NonZeroWalk, ScalingTheNonZeroEntriesAloneIsScalingTheMatrix) {
  std::mt19937_64 random(97);
  for (int kind = 0; kind < static_cast<int>(Kind::kCount); ++kind) {
    for (const std::uint32_t n : {3u, 12u, 20u, 70u}) {
      for (int shape = 0; shape < static_cast<int>(Shape::kSingular); ++shape) {
        const testing::Rows rows = SparseMatrix(static_cast<Shape>(shape), static_cast<Kind>(kind), n, random);
        const std::vector<double> flat = Flat(rows);
        const NonZeroPattern pattern = FindPattern(flat.data(), n);
        const std::vector<double> values = PatternValues(flat.data(), pattern);
        std::vector<double> scaled(flat.size()), scaled_values(values.size());
        std::int64_t shift = 0, values_shift = 0;
        const bool fits = ScaleIntoDoubleRange(flat.data(), n, 1, scaled.data(), shift);
        const std::string what =
            "kind " + std::to_string(kind) + " n=" + std::to_string(n) + " shape " + std::to_string(shape);
        ASSERT_EQ(fits, ScaleNonZerosIntoDoubleRange(n, pattern.starts.data(), pattern.columns.data(), values.data(),
                                                     scaled_values.data(), values_shift))
            << what;
        if (!fits) continue;
        EXPECT_EQ(shift, values_shift) << what;
        EXPECT_EQ(PatternValues(scaled.data(), pattern), scaled_values) << what;
      }
    }
  }
}

// A 70x70 bidiagonal matrix of decimals and a cycle: walked, matrix and
// minors, where the expansion of every term would never end, and byte for
// byte the inverse by cofactors.
TEST(NonZeroWalk, InversesPastSixtyFourRows) {
  std::mt19937_64 random(53);
  for (const int shape : {1, 2}) {
    const testing::Rows rows = LongSparse(shape, 70, random);
    const Matrix a = testing::MakeMatrix(rows);
    EXPECT_EQ(PlanInverse(a).matrix.way, DeterminantWay::kNonZero);
    const testing::Rows expected = testing::InverseByCofactors(rows, OverNonZeros);
    for (const unsigned threads : {1u, 4u}) {
      const testing::Rows got = testing::Contents(InverseOnThreads(a, threads));
      ASSERT_EQ(expected.size(), got.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        for (std::size_t j = 0; j < got.size(); ++j) {
          ASSERT_TRUE(testing::Same(expected[i][j], got[i][j])) << "shape " << shape << " entry " << i << ", " << j;
        }
      }
    }
  }
}

// A walked inverse's progress: the work its walks report is the work the
// plan foresaw, but for the few short walks that decide on their way,
// foreseen roughly; and the matrix's own walk, a small part of it, is no
// chain whose speed would stand for the time left.
TEST(NonZeroWalk, ItsProgressCountsTheWorkPlanned) {
  std::mt19937_64 random(59);
  const Matrix a = testing::MakeMatrix(SparseMatrix(Shape::kTridiagonal, Kind::kDecimals, 24, random));
  const DeterminantPlan plan = PlanInverse(a);
  ASSERT_EQ(plan.matrix.way, DeterminantWay::kNonZero);
  const DeterminantSchedule schedule = ScheduleOnThreads(plan, 4);
  EXPECT_EQ(schedule.costs.chain, 0);
  WorkProgress progress;
  ComputeDeterminants(plan, schedule, &progress);
  // Once all is done, the seconds left after one are (planned - done) /
  // done.
  EXPECT_LT(std::abs(progress.SecondsLeft(1.0)), 0.1);
}

// Planning the minors is work the progress sees before any determinant:
// once planned, all of it is done; once computed, all of the whole, past
// the 170 rows whose terms no double counts too.
TEST(NonZeroWalk, PlanningTheMinorsIsPartOfTheProgress) {
  std::mt19937_64 random(71);
  for (const std::uint32_t n : {90u, 300u}) {
    const Matrix a = testing::MakeMatrix(LongSparse(1, n, random));
    WorkProgress progress;
    const DeterminantPlan plan = PlanInverse(a, &progress);
    EXPECT_GT(progress.Done(), 0) << n;
    EXPECT_NEAR(progress.SecondsLeft(1.0), 0, 1e-9) << n;
    const DeterminantSchedule schedule = ScheduleOnThreads(plan, 4);
    EXPECT_TRUE(std::isfinite(schedule.costs.total) && schedule.costs.total > 0) << n;
    ComputeDeterminants(plan, schedule, &progress);
    EXPECT_LT(std::abs(progress.SecondsLeft(1.0)), 0.2) << n;
  }
}

// A walk without a map is planned for the prefixes its random paths
// estimate, not for its bound, which may lie far above them: each within
// a factor of two of the prefixes it visits, all of them together within
// a tenth, whatever the order of the rows.
TEST(NonZeroWalk, AWalkWithoutAMapIsPlannedForItsEstimate) {
  std::mt19937_64 random(73);
  double estimated = 0, visited = 0;
  for (const std::uint32_t n : {16u, 20u, 70u, 90u}) {
    for (int shape = 0; shape < 3; ++shape) {
      testing::Rows rows = n < 64 ? SparseMatrix(shape == 0   ? Shape::kFewPerRow
                                                 : shape == 1 ? Shape::kPentadiagonal
                                                              : Shape::kHessenberg,
                                                 Kind::kDecimals, n, random)
                                  : LongSparse(shape, n, random);
      if (shape == 2) rows = Scrambled(rows, random);
      const std::vector<double> flat = Flat(rows);
      const NonZeroPattern pattern = FindPattern(flat.data(), n);
      const double estimate = EstimateWalkedPrefixes(pattern, 64);
      WorkProgress progress;
      WalkWideDeterminant(flat.data(), pattern, kUnmapped, {&progress, &WorkProgress::Add});
      const double prefixes = progress.Done() / kCostPerWalkedPrefix;
      const std::string what = "n=" + std::to_string(n) + " shape " + std::to_string(shape);
      EXPECT_GT(estimate, prefixes / 2) << what;
      EXPECT_LT(estimate, prefixes * 2) << what;
      estimated += estimate;
      visited += prefixes;
    }
  }
  EXPECT_NEAR(estimated / visited, 1, 0.1);
}

// A structurally singular matrix has no terms, and its determinant is +0
// whatever the signs of its zeros; a map that would pass its bound says
// so.
TEST(NonZeroWalk, NoTermsGiveAPositiveZero) {
  const std::vector<double> singular = {-0.0, 2.5, -0.0, 0.0, 1.5, -0.0, 3.0, -0.0, -0.0};
  const NonZeroPattern pattern = FindPattern(singular.data(), 3);
  const WalkMap map = MapWalk(pattern, 1e9);
  EXPECT_EQ(map.terms, 0);
  for (const WalkMap* walked : {&map, &kUnmapped}) {
    const WideNumber det = WalkWideDeterminant(singular.data(), pattern, *walked);
    EXPECT_TRUE(det.IsZero() && SameValue(det, WideNumber(0.0)));
  }
  std::vector<double> dense(64, 1.5);
  EXPECT_FALSE(MapWalk(FindPattern(dense.data(), 8), 1000).complete);
}

// Inverses whose matrix and minors take the walk where it costs less,
// byte for byte as the expansion of every term gives them, on one thread
// and on several.
#ifdef MATRIX_SANITIZED
constexpr std::uint32_t kLargestInverse = 10;
#else
constexpr std::uint32_t kLargestInverse = 11;
#endif

TEST(NonZeroWalk, InversesMatchTheExpansionOfEveryTerm) {
  std::mt19937_64 random(37);
  int walked = 0;
  for (std::uint32_t n = 10; n <= kLargestInverse; ++n) {
    for (int shape = 0; shape < static_cast<int>(Shape::kCount); ++shape) {
      for (const Kind kind : {Kind::kDecimals, Kind::kMidProduct, Kind::kDenormals, Kind::kScaledLines}) {
        if (n == 11 && kind != Kind::kDecimals) continue;
        const testing::Rows rows = SparseMatrix(static_cast<Shape>(shape), kind, n, random);
        const Matrix a = testing::MakeMatrix(rows);
        const DeterminantPlan plan = PlanInverse(a);
        walked += plan.matrix.way == DeterminantWay::kNonZero || plan.matrix.way == DeterminantWay::kZero ? 1 : 0;
        const testing::Rows expected = testing::InverseByExpansion(rows);
        for (const unsigned threads : {1u, 4u}) {
          const testing::Rows got = testing::Contents(InverseOnThreads(a, threads));
          ASSERT_EQ(expected.size(), got.size()) << "n=" << n << " shape " << shape;
          for (std::size_t i = 0; i < got.size(); ++i) {
            for (std::size_t j = 0; j < got.size(); ++j) {
              ASSERT_TRUE(testing::Same(expected[i][j], got[i][j]))
                  << "n=" << n << " shape " << shape << " kind " << int(kind) << " entry " << i << ", " << j;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(walked, 20);
}

// The matrix's own determinant at 12x12, whose 12! terms the expansion
// takes half a second for (a minute under a sanitizer, which skips them).
TEST(NonZeroWalk, DeterminantsMatchTheExpansionAtTwelve) {
#ifdef MATRIX_SANITIZED
  GTEST_SKIP() << "12! terms take a minute under a sanitizer";
#endif
  std::mt19937_64 random(43);
  for (int shape = 0; shape < static_cast<int>(Shape::kCount); ++shape) {
    const testing::Rows rows = SparseMatrix(static_cast<Shape>(shape), Kind::kDecimals, 12, random);
    const std::vector<double> flat = Flat(rows);
    ASSERT_TRUE(SameValue(ExpandDeterminant(flat.data(), 12), Determinant(testing::MakeMatrix(rows))))
        << "shape " << shape;
  }
}

// An infinity among zeros meets one in some term, which is then not a
// number, and so is the determinant: skipping the zero terms would give an
// infinity instead and invert the matrix.
TEST(NonZeroWalk, AnInfinityAmongZerosKeepsEveryTerm) {
  const std::uint32_t n = 10;
  testing::Rows rows(n, std::vector<double>(n, 0.0));
  for (std::uint32_t k = 0; k < n; ++k) rows[k][k] = 1.5;
  rows[0][0] = INFINITY;
  EXPECT_TRUE(Determinant(testing::MakeMatrix(rows)).IsNaN());
  EXPECT_EQ(Inverse(testing::MakeMatrix(rows)).Count(), 0u);
}

// Three rows with non-zeros in the same two columns only: no term is
// non-zero, so the matrix has no inverse, known without a single term or
// minor.
TEST(NonZeroWalk, AStructurallySingularMatrixHasNoInverseAtOnce) {
  std::mt19937_64 random(41);
  for (const Kind kind : {Kind::kDecimals, Kind::kMidProduct}) {
    const testing::Rows rows = SparseMatrix(Shape::kSingular, kind, 40, random);
    const Matrix a = testing::MakeMatrix(rows);
    const DeterminantPlan plan = PlanInverse(a);
    EXPECT_TRUE(plan.matrix.way == DeterminantWay::kZero ||
                (plan.matrix.way == DeterminantWay::kExact && plan.exact.IsZero()));
    EXPECT_TRUE(plan.minors.empty());
    EXPECT_EQ(Inverse(a).Count(), 0u);
  }
}

}  // namespace
}  // namespace matrix
