// The fast engine against the literal algorithm, bit for bit, on generated
// matrices of every kind of entry that can change a result.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "invert/determinant.h"
#include "invert/inverse.h"
#include "invert/lane_kernels.h"
#include "invert/permutation_expansion.h"
#include "tests/entry_kinds.h"
#include "tests/matrix_builder.h"
#include "tests/reference/reference_expansion.h"

namespace matrix {
namespace {

using testing::Contents;
using testing::Entry;
using testing::Kind;
using testing::MakeMatrix;
using testing::Rows;

// `n` is also passed as the number of factors, so the kinds that play on range follow the order:
// at n = 8 a kRangeEdge entry has an exponent within ±137, and a product of eight reaches about
// 2^±1096. Each kScaledLines entry draws its own scale here, where RandomMatrix shares one by
// line. Order 0 gives no rows and draws nothing.
Rows Generate(Kind kind, std::uint32_t n, std::mt19937_64& random) {
  Rows rows(n, std::vector<double>(n));
  for (auto& row : rows) {
    for (double& x : row) x = Entry(kind, n, random);
  }
  return rows;
}

// Plain == would take -0.0 for 0.0 and reject not-a-number against itself.
bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The trial number picks the kind, so 300 trials give each of the nine at least 33 matrices and 40
// trials at least four. The 8 trials at n = 8 run from kDecimals to kSumOverflow. The fixed seed
// makes a failing trial repeatable.
TEST(FastExpansion, DeterminantsMatchTheLiteralAlgorithm) {
  std::mt19937_64 random(1);
  for (std::uint32_t n = 0; n <= 8; ++n) {
    const int trials = n <= 6 ? 300 : (n == 7 ? 40 : 8);
    for (int t = 0; t < trials; ++t) {
      const Kind kind = static_cast<Kind>(t % static_cast<int>(Kind::kCount));
      const Matrix m = MakeMatrix(Generate(kind, n, random));
      const WideNumber expected = reference::Determinant(m);
      const WideNumber got = Determinant(m);
      // The comparison is between the WideNumbers themselves; they become doubles only for the
      // message.
      ASSERT_TRUE(SameValue(expected, got)) << "n=" << n << " kind=" << static_cast<int>(kind) << " trial " << t << ": "
                                            << expected.ToDouble() << " vs " << got.ToDouble();
    }
  }
}

// A batch of kLanes matrices, one per lane, each of another kind, so lanes
// that need the wide range sit beside lanes that do not.
struct Batch {
  std::vector<double> entries;  // entry (r, c) of lane l at (r * n + c) * kLanes + l
  std::vector<Matrix> matrices;
};

Batch GenerateBatch(std::uint32_t n, int trial, std::mt19937_64& random) {
  Batch batch;
  batch.entries.resize(std::size_t{n} * n * kLanes);
  for (std::uint32_t lane = 0; lane < kLanes; ++lane) {
    // Neighbouring lanes get consecutive kinds, and each trial moves them on by one: in trial 8
    // lane 0 has kScaledLines and lane 1 wraps round to kDecimals. Nine trials in a row take a
    // lane through every kind.
    const Kind kind = static_cast<Kind>((lane + static_cast<std::uint32_t>(trial)) % static_cast<int>(Kind::kCount));
    const Rows rows = Generate(kind, n, random);
    // `i` counts entries row by row: for n = 3, i = 5 is entry (1, 2), stored at 5 * kLanes +
    // lane. At n = 0 the loop never runs, so nothing divides by zero.
    for (std::uint32_t i = 0; i < n * n; ++i) batch.entries[std::size_t{i} * kLanes + lane] = rows[i / n][i % n];
    batch.matrices.push_back(MakeMatrix(rows));
  }
  return batch;
}

// The reference works out each lane's matrix alone, so a value leaking in from a neighbouring lane
// would show as a mismatch.
TEST(FastExpansion, LanesOfABatchAreIndependent) {
  std::mt19937_64 random(2);
  for (std::uint32_t n = 0; n <= 7; ++n) {
    for (int t = 0; t < (n <= 5 ? 60 : 6); ++t) {
      const Batch batch = GenerateBatch(n, t, random);
      WideNumber got[kLanes];
      ExpandDeterminants(batch.entries.data(), n, got);
      for (std::uint32_t lane = 0; lane < kLanes; ++lane) {
        ASSERT_TRUE(SameValue(reference::Determinant(batch.matrices[lane]), got[lane]))
            << "n=" << n << " trial " << t << " lane " << lane;
      }
    }
  }
}

// Each kernel this processor can run, whatever its instruction set, gives
// the baseline kernel's bits on every kind of matrix.
TEST(FastExpansion, EveryLaneKernelGivesTheSameBits) {
  const auto kernels = AvailableLaneKernels();
  // The expected bits below come from the first kernel, so it has to be the baseline.
  ASSERT_EQ(std::string(kernels.front().name), "baseline");
  std::mt19937_64 random(4);
  for (std::uint32_t n = 0; n <= 8; ++n) {
    // One buffer serves every kernel and trial of an order without being cleared, so a result must
    // not depend on what an earlier call left there.
    std::vector<std::uint32_t> scratch(std::size_t{n} * (n + 1));
    for (int t = 0; t < (n <= 6 ? 40 : 4); ++t) {
      const Batch batch = GenerateBatch(n, t, random);
      double expected[kLanes];
      kernels.front().expand(batch.entries.data(), n, scratch.data(), expected);
      for (const auto& kernel : kernels) {
        double got[kLanes];
        kernel.expand(batch.entries.data(), n, scratch.data(), got);
        for (std::uint32_t lane = 0; lane < kLanes; ++lane) {
          ASSERT_TRUE(Same(expected[lane], got[lane]))
              << kernel.name << " n=" << n << " trial " << t << " lane " << lane;
        }
      }
    }
  }
}

TEST(FastExpansion, InversesMatchTheLiteralAlgorithm) {
  std::mt19937_64 random(3);
  for (std::uint32_t n = 1; n <= 8; ++n) {
    const int trials = n <= 5 ? 100 : (n <= 7 ? 14 : 3);
    for (int t = 0; t < trials; ++t) {
      const Kind kind = static_cast<Kind>(t % static_cast<int>(Kind::kCount));
      const Matrix a = MakeMatrix(Generate(kind, n, random));
      const Rows expected = Contents(reference::Inverse(a));
      const Rows got = Contents(Inverse(a));
      // A matrix without an inverse gives no rows, so equal sizes also mean both sides agree on
      // whether one exists, and the loops then index nothing that is absent.
      ASSERT_EQ(expected.size(), got.size()) << "n=" << n << " trial " << t;
      for (std::size_t i = 0; i < got.size(); ++i) {
        for (std::size_t j = 0; j < n; ++j) {
          ASSERT_TRUE(Same(expected[i][j], got[i][j]))
              << "n=" << n << " kind=" << static_cast<int>(kind) << " trial " << t << " entry " << i << "," << j << ": "
              << expected[i][j] << " vs " << got[i][j];
        }
      }
    }
  }
}

}  // namespace
}  // namespace matrix
