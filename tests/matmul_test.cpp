// matmul run as a user would run it with answers piped in: the exact bytes
// it prints and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "tests/dialogue_expectations.h"

namespace matrix::testing {
namespace {

TEST(Matmul, PrintsTheFramedProduct) { ExpectRuns(MATMUL_PATH, MatmulProducts()); }

TEST(Matmul, EndsWithStatusOneAtACountBelowOne) { ExpectRuns(MATMUL_PATH, MatmulCountsBelowOne()); }

TEST(Matmul, InputThatEndsEarlyRepeatsItsLastLine) { ExpectRuns(MATMUL_PATH, MatmulEarlyEnds()); }

TEST(Matmul, CarriageReturnsControlZAndOverLongLines) { ExpectRuns(MATMUL_PATH, MatmulLineEnds()); }

TEST(Matmul, OutputLongerThanItsBufferArrivesWhole) { ExpectRuns(MATMUL_PATH, MatmulLongOutput()); }

// Every prompt's row and column numbers right-aligned in five characters,
// through every carry of a long row and past five digits, where the field
// widens.
TEST(Matmul, PromptsOfAVeryLongRow) {
#ifdef MATRIX_SANITIZED
  GTEST_SKIP() << "a row of 100000 numbers is quadratic under a sanitizer's realloc";
#endif
  const int n = 100002;
  std::string input = "1\n" + std::to_string(n) + "\n";
  for (int c = 0; c < n; ++c) input += "1\n";
  input += "1\n";
  for (int r = 0; r < n; ++r) input += "2\n";
  std::string expected = "Number of rows in the first Matrix: Number of columns in the first Matrix: ";
  expected += "Please input an " + std::to_string(n) + "X1 matrix: \n";
  char prompt[48];
  for (int c = 1; c <= n; ++c) {
    std::snprintf(prompt, sizeof prompt, "Row%5i Col%5i Data = ", 1, c);
    expected += prompt;
  }
  expected += "Number of columns in the second Matrix: Please input an 1X" + std::to_string(n) + " matrix: \n";
  for (int r = 1; r <= n; ++r) {
    std::snprintf(prompt, sizeof prompt, "Row%5i Col%5i Data = ", r, 1);
    expected += prompt;
  }
  expected += "\nThe result is:\n|200004|\n";
  const RunResult result = RunProgram(MATMUL_PATH, input);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.output == expected);
}

// A product large enough to be spread over threads, with entries whose
// products often leave the double range among decimals, gives the same
// bytes on one processor as on all of them.
TEST(Matmul, TheSameBytesOnOneProcessorAndOnAll) {
  const int n = 240;
  std::mt19937_64 random(9);
  std::uniform_int_distribution<int> thousandths(-9999, 9999);
  std::uniform_int_distribution<int> exponent(-170, 160);
  std::string input = std::to_string(n) + "\n" + std::to_string(n) + "\n";
  for (int matrix = 0; matrix < 2; ++matrix) {
    for (int e = 0; e < n * n; ++e) {
      input += std::to_string(thousandths(random) / 1000.0);
      if (e % 3 == 0) {
        input += 'e';
        input += std::to_string(exponent(random));
      }
      input += "\n";
    }
    if (matrix == 0) input += std::to_string(n) + "\n";
  }
  const std::string output = ExpectSameOnOneProcessorAndOnAll(MATMUL_PATH, input);
  const std::size_t header = output.find(kHeader);
  ASSERT_NE(header, std::string::npos);
  EXPECT_EQ(std::count(output.begin() + static_cast<std::ptrdiff_t>(header), output.end(), '\n'), n + 2);
}

}  // namespace
}  // namespace matrix::testing
