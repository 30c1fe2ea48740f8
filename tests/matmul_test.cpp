// matmul run as a user would run it with answers piped in: the exact bytes
// it prints and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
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
