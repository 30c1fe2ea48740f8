// Both programs under valgrind's memcheck: no leak and no error on any way
// through a run.
#include <gtest/gtest.h>

#include <string>

#include "tests/program_runner.h"

namespace matrix::testing {
namespace {

constexpr int kValgrindError = 99;

// The whole literal, zero bytes included.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

struct CheckedRun {
  const char* name;
  const char* program;
  std::string input;
  int status;
  std::string errors = {};  // all it says on standard error, valgrind saying nothing
};

// Answers for an n x n by n x n product or an n x n inverse whose work is
// spread over threads.
std::string Square(int n, int matrices) {
  std::string text = std::to_string(n) + "\n";
  if (matrices == 2) text += std::to_string(n) + "\n";
  for (int m = 0; m < matrices; ++m) {
    for (int e = 0; e < n * n; ++e) text += std::to_string(e % 7 - 3 + e % 3 * 0.25) + "\n";
    if (m == 0 && matrices == 2) text += std::to_string(n) + "\n";
  }
  return text;
}

TEST(MemoryCheck, NoLeaksAndNoErrors) {
  const CheckedRun runs[] = {
      {"matmul, on threads", MATMUL_PATH, Square(100, 2), 0},
      {"matinv, on threads", MATINV_PATH, Square(9, 1), 0},
      {"matmul, complete", MATMUL_PATH, "2\n2\n1\n2\n3\n4\n2\n5\n6\n7\n8\n", 0},
      {"matmul, first count", MATMUL_PATH, "0\n", 1,
       "matmul: the number of rows in the first matrix must be at least 1; \"0\" reads as 0\n"},
      {"matmul, second count", MATMUL_PATH, "3\n-1\n", 1,
       "matmul: the number of columns in the first matrix must be at least 1; \"-1\" reads as -1\n"},
      {"matmul, third count", MATMUL_PATH, "2\n2\n1\n2\n3\n4\nx\n", 1,
       "matmul: the number of columns in the second matrix must be at least 1; \"x\" reads as 0\n"},
      {"matmul, garbage", MATMUL_PATH, Bytes("3\n2\n\xff\x00\x1b[A\n\n\r\n1e99999\n-\n2\n\x1a junk"), 0},
      {"matinv, complete", MATINV_PATH, "3\n2\n0\n1\n1\n3\n0\n4\n1\n5\n", 0},
      {"matinv, no inverse", MATINV_PATH, "2\n1\n2\n2\n4\n", 0},
      {"matinv, size", MATINV_PATH, "-1\n", 1, "matinv: the number of rows must be at least 1; \"-1\" reads as -1\n"},
      {"matinv, garbage", MATINV_PATH, Bytes("2\n\x80\x81\n1e-999\n\0\0\nzz"), 0},
  };
  for (const auto& run : runs) {
    const RunResult result =
        RunProgram({VALGRIND_PATH, "--quiet", "--leak-check=full", "--show-leak-kinds=all",
                    "--errors-for-leak-kinds=all", "--error-exitcode=" + std::to_string(kValgrindError), run.program},
                   run.input);
    ASSERT_FALSE(result.timed_out) << run.name;
    EXPECT_EQ(result.status, run.status) << run.name << '\n' << result.errors;
    EXPECT_EQ(result.errors, run.errors) << run.name;
  }
}

}  // namespace
}  // namespace matrix::testing
