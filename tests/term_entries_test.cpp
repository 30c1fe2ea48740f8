// The entries that lie on some non-zero term, against every permutation.
#include "invert/nonzero/term_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "invert/nonzero/nonzero_pattern.h"

namespace matrix {
namespace {

// Every k into pattern.columns whose entry some permutation through
// non-zero entries takes, by trying all n! of them.
std::vector<std::uint32_t> ByEveryPermutation(const std::vector<double>& entries, const NonZeroPattern& pattern) {
  const std::uint32_t n = pattern.n;
  std::vector<bool> on_term(entries.size(), false);
  std::vector<std::uint32_t> columns(n);
  std::iota(columns.begin(), columns.end(), 0u);
  do {
    bool nonzero = true;
    for (std::uint32_t r = 0; r < n && nonzero; ++r) nonzero = entries[r * n + columns[r]] != 0;
    for (std::uint32_t r = 0; r < n && nonzero; ++r) on_term[r * n + columns[r]] = true;
  } while (std::next_permutation(columns.begin(), columns.end()));
  std::vector<std::uint32_t> kept;
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t k = pattern.starts[r]; k < pattern.starts[r + 1]; ++k) {
      if (on_term[r * n + pattern.columns[k]]) kept.push_back(k);
    }
  }
  return kept;
}

// Random patterns of every density up to 7 rows, with rows and columns
// left empty, and a few whose only terms run through one long cycle.
TEST(TermEntries, AreTheEntriesOfSomeNonZeroTerm) {
  std::mt19937_64 random(83);
  int pruned = 0;
  for (std::uint32_t n = 1; n <= 7; ++n) {
    for (int trial = 0; trial < 300; ++trial) {
      const double density = 0.1 + 0.8 * (trial % 10) / 9.0;
      std::vector<double> entries(std::size_t{n} * n, 0.0);
      for (double& x : entries) x = std::bernoulli_distribution(density)(random) ? 1.5 : 0.0;
      const NonZeroPattern pattern = FindPattern(entries.data(), n);
      const std::vector<std::uint32_t> expected = ByEveryPermutation(entries, pattern);
      ASSERT_EQ(expected, EntriesOnTerms(pattern)) << "n=" << n << " trial " << trial;
      pruned += expected.size() < pattern.columns.size() && !expected.empty() ? 1 : 0;
    }
  }
  EXPECT_GT(pruned, 100);
}

// An upper triangle has the diagonal's term alone, and a cycle both of
// its own, however long: its rows' order scrambled, and past the rows a
// single word holds.
TEST(TermEntries, KeepATrianglesDiagonalAndAWholeCycle) {
  std::mt19937_64 random(89);
  for (const std::uint32_t n : {5u, 70u, 300u}) {
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), random);
    for (const bool cycle : {false, true}) {
      std::vector<double> entries(std::size_t{n} * n, 0.0);
      for (std::uint32_t r = 0; r < n; ++r) {
        for (std::uint32_t c = 0; c < n; ++c) {
          const bool in = cycle ? c == r || c == (r + 1) % n : c >= r;
          entries[std::size_t{order[r]} * n + c] = in ? 2.5 : 0.0;
        }
      }
      const NonZeroPattern pattern = FindPattern(entries.data(), n);
      const std::vector<std::uint32_t> kept = EntriesOnTerms(pattern);
      const std::string what = "n=" + std::to_string(n) + (cycle ? " cycle" : " triangle");
      ASSERT_EQ(kept.size(), cycle ? 2 * n : n) << what;
      if (cycle) continue;
      // The triangle's row r lies at order[r] and keeps column r alone.
      for (std::uint32_t r = 0; r < n; ++r) {
        const std::uint32_t k = kept[order[r]];
        EXPECT_EQ(pattern.columns[k], r) << what;
        EXPECT_TRUE(k >= pattern.starts[order[r]] && k < pattern.starts[order[r] + 1]) << what;
      }
    }
  }
  std::vector<double> singular = {1.5, 1.5, 0.0, 1.5, 1.5, 0.0, 1.5, 1.5, 0.0};
  EXPECT_TRUE(EntriesOnTerms(FindPattern(singular.data(), 3)).empty());
}

}  // namespace
}  // namespace matrix
