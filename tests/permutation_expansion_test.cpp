// The fast expansion against the literal algorithm, bit for bit, on generated
// matrices of every kind of entry that can change a result.
#include "invert/expansion/permutation_expansion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/step_costs.h"
#include "invert/determinant.h"
#include "invert/expansion/double_range.h"
#include "invert/inverse.h"
#include "tests/entry_kinds.h"
#include "tests/matrix_builder.h"
#include "tests/reference/reference_expansion.h"

namespace matrix {
namespace {

using testing::Contents;
using testing::Kind;
using testing::MakeMatrix;
using testing::RandomMatrix;
using testing::Rows;
using testing::Same;

Rows Generate(Kind kind, std::uint32_t n, std::mt19937_64& random) { return RandomMatrix(kind, n, n, n, random); }

TEST(PermutationExpansion, DeterminantsMatchTheLiteralAlgorithm) {
  std::mt19937_64 random(1);
  for (std::uint32_t n = 0; n <= 8; ++n) {
    const int trials = n <= 6 ? 300 : (n == 7 ? 40 : 8);
    for (int t = 0; t < trials; ++t) {
      const Kind kind = static_cast<Kind>(t % static_cast<int>(Kind::kCount));
      const Rows rows = Generate(kind, n, random);
      const Matrix m = MakeMatrix(rows);
      std::vector<double> flat;
      for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
      const WideNumber expected = reference::Determinant(m);
      // The expansion itself, and the determinant as the program takes it,
      // which is exact where nothing rounds.
      for (const WideNumber got : {ExpandDeterminant(flat.data(), n), Determinant(m)}) {
        ASSERT_TRUE(SameValue(expected, got)) << "n=" << n << " kind=" << static_cast<int>(kind) << " trial " << t
                                              << ": " << expected.ToDouble() << " vs " << got.ToDouble();
      }
    }
  }
}

// A batch of `lanes` matrices, kLanes or kPartLanes, one per lane, each of
// another kind, so lanes whose sums overflow sit beside lanes that do not,
// and lanes scaled by different powers of two side by side. A matrix that
// no scaling brings into the double range leaves its lane zero.
struct Batch {
  std::vector<double> entries;  // entry (r, c) of lane l at (r * n + c) * lanes + l
  std::int64_t shifts[kLanes] = {};
  std::vector<Matrix> matrices;
  std::vector<bool> used;
};

Batch GenerateBatch(std::uint32_t n, std::uint32_t lanes, int trial, std::mt19937_64& random) {
  Batch batch;
  batch.entries.resize(std::size_t{n} * n * lanes);
  for (std::uint32_t lane = 0; lane < lanes; ++lane) {
    const Kind kind = static_cast<Kind>((lane + static_cast<std::uint32_t>(trial)) % static_cast<int>(Kind::kCount));
    const Rows rows = Generate(kind, n, random);
    std::vector<double> flat;
    for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
    batch.used.push_back(ScaleIntoDoubleRange(flat.data(), n, 1, flat.data(), batch.shifts[lane]));
    for (std::uint32_t i = 0; i < n * n && batch.used.back(); ++i) {
      batch.entries[std::size_t{i} * lanes + lane] = flat[i];
    }
    batch.matrices.push_back(MakeMatrix(rows));
  }
  return batch;
}

TEST(PermutationExpansion, LanesOfABatchAreIndependent) {
  std::mt19937_64 random(2);
  for (const std::uint32_t lanes : {kLanes, kPartLanes}) {
    for (std::uint32_t n = 0; n <= 7; ++n) {
      for (int t = 0; t < (n <= 5 ? 60 : 6); ++t) {
        const Batch batch = GenerateBatch(n, lanes, t, random);
        WideNumber got[kLanes];
        ExpandScaledDeterminants(batch.entries.data(), lanes, batch.shifts, n, got);
        for (std::uint32_t lane = 0; lane < lanes; ++lane) {
          if (!batch.used[lane]) continue;
          ASSERT_TRUE(SameValue(reference::Determinant(batch.matrices[lane]), got[lane]))
              << "lanes=" << lanes << " n=" << n << " trial " << t << " lane " << lane;
        }
      }
    }
  }
}

// Every expansion tells the progress its whole work, each term once, at
// whatever level of the recursion it reports: one determinant to its chain,
// lanes to the shared work.
TEST(PermutationExpansion, ExpansionsReportAllTheirWorkOnce) {
  std::mt19937_64 random(4);
  for (const std::uint32_t lanes : {1u, kLanes, kPartLanes}) {
    for (std::uint32_t n = 2; n <= 9; ++n) {
      const Batch batch = GenerateBatch(n, lanes == 1 ? kPartLanes : lanes, 0, random);
      WorkProgress progress;
      WideNumber got[kLanes];
      if (lanes == 1) {
        progress.Plan(ExpansionTerms(n) * kCostPerTerm, 0, 1);
        std::vector<double> entries(std::size_t{n} * n);
        for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = batch.entries[i * kPartLanes];
        ExpandScaledDeterminant(entries.data(), 0, n, &progress);
      } else {
        progress.Plan(ExpansionTerms(n) * BatchTermCost(lanes), 0, 1);
        ExpandScaledDeterminants(batch.entries.data(), lanes, batch.shifts, n, got, &progress);
      }
      // Done and planned alike leave no time at all.
      EXPECT_NEAR(progress.SecondsLeft(1.0), 0.0, 1e-9) << "lanes=" << lanes << " n=" << n;
    }
  }
}

// Scaled lines come back into the double range; what no scaling can help,
// or what is not finite, does not.
TEST(PermutationExpansion, ScalingKeepsTheDeterminantsOfScaledLinesOnDoubles) {
  std::mt19937_64 random(5);
  for (std::uint32_t n = 1; n <= 8; ++n) {
    const Rows rows = Generate(Kind::kScaledLines, n, random);
    std::vector<double> flat;
    for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
    std::int64_t shift = 0;
    EXPECT_TRUE(ScaleIntoDoubleRange(flat.data(), n, 1, flat.data(), shift)) << "n=" << n;
  }
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  // Scaling keeps e00 + e11 - e01 - e10 of the exponents, here -4000: no
  // window of 2040 holds the four of them.
  const double wide[] = {0x1p-1000, 0x1p+1000, 0x1p+1000, 0x1p-1000};
  const double infinite[] = {1, std::numeric_limits<double>::infinity(), 1, 1};
  const double not_a_number[] = {1, kNan, 1, 1};
  double scaled[4];
  std::int64_t shift = 0;
  EXPECT_FALSE(ScaleIntoDoubleRange(wide, 2, 1, scaled, shift));
  EXPECT_FALSE(ScaleIntoDoubleRange(infinite, 2, 1, scaled, shift));
  EXPECT_FALSE(ScaleIntoDoubleRange(not_a_number, 2, 1, scaled, shift));
}

void ExpectSameInverse(const Matrix& a, const Matrix& inverse, const std::string& what) {
  const Rows expected = Contents(reference::Inverse(a));
  const Rows got = Contents(inverse);
  ASSERT_EQ(expected.size(), got.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    for (std::size_t j = 0; j < got[i].size(); ++j) {
      ASSERT_TRUE(Same(expected[i][j], got[i][j]))
          << what << " entry " << i << "," << j << ": " << expected[i][j] << " vs " << got[i][j];
    }
  }
}

// Every kind of matrix on one thread and on several: the determinant of the
// matrix beside batches of minors in doubles and minors in the wide type.
TEST(PermutationExpansion, InversesMatchTheLiteralAlgorithm) {
  std::mt19937_64 random(3);
  for (std::uint32_t n = 1; n <= 8; ++n) {
    const int trials = n <= 5 ? 100 : (n <= 7 ? 14 : 3);
    for (int t = 0; t < trials; ++t) {
      const Kind kind = static_cast<Kind>(t % static_cast<int>(Kind::kCount));
      const Matrix a = MakeMatrix(Generate(kind, n, random));
      const std::string what =
          "n=" + std::to_string(n) + " kind=" + std::to_string(static_cast<int>(kind)) + " trial " + std::to_string(t);
      ExpectSameInverse(a, Inverse(a), what);
      for (const unsigned threads : {1u, 4u}) {
        ExpectSameInverse(a, InverseOnThreads(a, threads), what + " threads " + std::to_string(threads));
      }
    }
  }
}

// Matrices whose minors mix kinds: some rows and columns far out of range,
// so that one inverse needs minors in doubles, scaled, and in the wide type.
TEST(PermutationExpansion, InversesMixingMinorsOfEveryKind) {
  std::mt19937_64 random(7);
  for (std::uint32_t n = 3; n <= 7; ++n) {
    for (int t = 0; t < 12; ++t) {
      Rows rows = Generate(Kind::kScaledLines, n, random);
      const Rows other = Generate(static_cast<Kind>(t % static_cast<int>(Kind::kCount)), n, random);
      rows[t % n] = other[t % n];
      const Matrix a = MakeMatrix(rows);
      const std::string what = "n=" + std::to_string(n) + " trial " + std::to_string(t);
      for (const unsigned threads : {1u, 3u}) {
        ExpectSameInverse(a, InverseOnThreads(a, threads), what + " threads " + std::to_string(threads));
      }
    }
  }
}

}  // namespace
}  // namespace matrix
