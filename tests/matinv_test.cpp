// matinv run as a user would run it with answers piped in.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/dialogue_expectations.h"

namespace matrix::testing {
namespace {

const std::string kSize = "Number of rows: ";

// Everything matinv writes before its result for an n x n matrix.
std::string Dialogue(int n) { return kSize + EntryPrompts(n, n) + kHeader; }

TEST(Matinv, PrintsTheInverseOrTheMessage) {
  const RunCase cases[] = {
      {"2x2", "2\n4\n7\n2\n6\n", Dialogue(2) + "|    0.6 -0.7  |\n|   -0.2  0.4  |\n", 0},
      {"singular", "2\n1\n2\n2\n4\n", Dialogue(2) + "Noninvertital!!!\n", 0},
      {"1x1", "1\n2\n", Dialogue(1) + "|    0.5  |\n", 0},
      {"1x1 zero", "1\n0\n", Dialogue(1) + "Noninvertital!!!\n", 0},
      {"identity, zeros unsigned", "2\n1\n0\n0\n1\n", Dialogue(2) + "|      1    0  |\n|      0    1  |\n", 0},
      {"not-a-number determinant", "2\n1e999\n1\n1\n0\n", Dialogue(2) + "Noninvertital!!!\n", 0},
      {"determinant below the double range", "2\n1e-200\n0\n0\n1e-200\n",
       Dialogue(2) + "|  1.#INF-1.#IND  |\n|  -1.#IND1.#INF  |\n", 0},
      {"minus infinite determinant", "2\n1\n1e999\n1\n1\n", Dialogue(2) + "|      0-1.#IND  |\n|      0    0  |\n", 0},
      {"input ends early", "2\n3\n", Dialogue(2) + "Noninvertital!!!\n", 0},
      // Nearly singular: the digits follow from the order in which each
      // minor's terms are added (built from the columns of the matrix, an
      // entry that the rows would give as 1.04659e-008 prints as 0).
      {"order of the additions",
       "4\n1.1\n0.1\n0.3\n1.1\n1.1\n0.1\n3.7\n1.1\n0.01\n1.3\n0.7\n-1.3\n2.210000001\n1.5\n4.7\n0.9\n",
       Dialogue(4) + "|  -1e+009-1e+009-1e+0091e+009  |\n"
                     "|  9.23718e+0089.23718e+0089.23718e+008-9.23718e+008  |\n"
                     "|  -0.2941180.294118    0    0  |\n"
                     "|  9.16026e+0089.16026e+0089.16026e+008-9.16026e+008  |\n",
       0},
  };
  for (const auto& c : cases) ExpectRuns(MATINV_PATH, c);
}

TEST(Matinv, EndsWithStatusOneAtASizeBelowOne) {
  const RunCase cases[] = {
      {"zero", "0\n1\n", kSize, 1},
      {"negative", "-1\n", kSize, 1},
      {"not a number", "x\n", kSize, 1},
      {"no input", "", kSize, 1},
  };
  for (const auto& c : cases) ExpectRuns(MATINV_PATH, c);
}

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
  const RunResult all = RunProgram(MATINV_PATH, input);
  const RunResult one = RunProgram({"/usr/bin/taskset", "-c", "0", MATINV_PATH}, input);
  ASSERT_FALSE(all.timed_out);
  ASSERT_FALSE(one.timed_out);
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(std::count(all.output.begin(), all.output.end(), '|'), 2 * n) << all.output;
  EXPECT_TRUE(all.output == one.output) << "the outputs differ";
}

}  // namespace
}  // namespace matrix::testing
