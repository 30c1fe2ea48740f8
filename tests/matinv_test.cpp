// matinv run as a user would run it with answers piped in.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/dialogue_expectations.h"

namespace matrix::testing {
namespace {

TEST(Matinv, PrintsTheInverseOrTheMessage) { ExpectRuns(MATINV_PATH, MatinvInverses()); }

TEST(Matinv, EndsWithStatusOneAtASizeBelowOne) { ExpectRuns(MATINV_PATH, MatinvSizesBelowOne()); }

// An inverse large enough to spread its determinants over threads, with
// rows and columns scaled far out of the double range, gives the same bytes
// on one processor as on all of them.
TEST(Matinv, TheSameBytesOnOneProcessorAndOnAll) {
  const int n = 11;
  std::mt19937_64 random(10);
  std::uniform_int_distribution<int> hundredths(-999, 999);
  std::uniform_int_distribution<int> scale(-150, 150);
  std::vector<int> row_scale(n), column_scale(n);
  for (int& s : row_scale) s = scale(random);
  for (int& s : column_scale) s = scale(random);
  std::string input = std::to_string(n) + "\n";
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      input += std::to_string(hundredths(random) / 100.0);
      input += 'e';
      input += std::to_string(row_scale[r] + column_scale[c]);
      input += '\n';
    }
  }
  const std::string output = ExpectSameOnOneProcessorAndOnAll(MATINV_PATH, input);
  EXPECT_EQ(std::count(output.begin(), output.end(), '|'), 2 * n) << output;
}

// 12 x 12, where the matrix's chain of additions is shared among threads
// as blocks of terms: the same bytes on one processor, which adds it one
// term at a time.
TEST(Matinv, ALargeInverseGivesTheSameBytesOnOneProcessorAndOnAll) {
#ifdef MATRIX_SANITIZED
  GTEST_SKIP() << "12! terms on one processor take minutes under a sanitizer";
#endif
  const int n = 12;
  std::mt19937_64 random(12);
  std::uniform_int_distribution<int> hundredths(-999, 999);
  std::string input = std::to_string(n) + "\n";
  for (int i = 0; i < n * n; ++i) input += std::to_string(hundredths(random) / 100.0) + "\n";
  const std::string output = ExpectSameOnOneProcessorAndOnAll(MATINV_PATH, input);
  EXPECT_EQ(std::count(output.begin(), output.end(), '|'), 2 * n) << output;
}

}  // namespace
}  // namespace matrix::testing
