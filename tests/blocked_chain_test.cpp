// The shared chain against the single one, bit for bit, whichever threads
// make its blocks.
#include "invert/chain/blocked_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "invert/expansion/double_range.h"
#include "invert/expansion/permutation_expansion.h"
#include "tests/entry_kinds.h"

namespace matrix {
namespace {

using testing::Kind;

// The chain added by the calling thread while `helpers` others make
// blocks.
double AddOnThreads(const std::vector<double>& scaled, std::uint32_t n, unsigned helpers) {
  BlockedChain chain(scaled.data(), n, helpers);
  std::vector<std::thread> threads;
  for (unsigned h = 0; h < helpers; ++h) threads.emplace_back([&chain] { chain.Help(nullptr); });
  const double total = chain.Add(nullptr);
  for (auto& thread : threads) thread.join();
  return total;
}

// Every kind of matrix that plain doubles can take: exact cancellations to
// zero, totals wandering across binades, sums that overflow.
TEST(BlockedChain, AddsToTheSingleChainsBits) {
  std::mt19937_64 random(17);
  for (const std::uint32_t n : {8u, 9u, 10u}) {
    for (int k = 0; k < static_cast<int>(Kind::kCount); ++k) {
      const auto rows = testing::RandomMatrix(static_cast<Kind>(k), n, n, n, random);
      std::vector<double> scaled;
      for (const auto& row : rows) scaled.insert(scaled.end(), row.begin(), row.end());
      std::int64_t shift = 0;
      if (!ScaleIntoDoubleRange(scaled.data(), n, 1, scaled.data(), shift)) continue;
      // The scaled matrix needs no further scaling: the single chain in
      // plain doubles, or the wide type where that overflowed.
      const WideNumber single = ExpandDeterminant(scaled.data(), n);
      for (const unsigned helpers : {0u, 1u, 5u, 14u}) {
        const double total = AddOnThreads(scaled, n, helpers);
        const std::string what =
            "n=" + std::to_string(n) + " kind " + std::to_string(k) + ", " + std::to_string(helpers) + " helpers";
        if (std::isfinite(total)) {
          EXPECT_TRUE(SameValue(single, WideNumber(total))) << what;
        } else {
          EXPECT_TRUE(k == static_cast<int>(Kind::kSumOverflow) || k == static_cast<int>(Kind::kRangeEdge)) << what;
        }
      }
    }
  }
}

// A singular matrix's total stays near zero, where the binade changes all
// the time and most runs are added one term at a time.
TEST(BlockedChain, AddsATotalThatStaysNearZero) {
  const std::uint32_t n = 9;
  std::mt19937_64 random(3);
  std::uniform_int_distribution<int> hundredths(-999, 999);
  std::vector<double> entries(std::size_t{n} * n);
  for (double& x : entries) x = hundredths(random) / 100.0;
  for (std::uint32_t c = 0; c < n; ++c) entries[std::size_t{4} * n + c] = entries[n + c];
  const WideNumber single = ExpandDeterminant(entries.data(), n);
  EXPECT_TRUE(SameValue(single, WideNumber(AddOnThreads(entries, n, 3))));
}

}  // namespace
}  // namespace matrix
