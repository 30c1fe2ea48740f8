// Both programs under a limit on their address space, as `ulimit -v` sets
// it: a run that fits completes with the bytes it prints without one, and
// one that does not ends with "out of memory" and status 3, never with a
// signal, at whatever point the memory ran out.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace matrix::testing {
namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

// A product of two n x n matrices of three-decimal entries.
std::string ProductInput(int n) {
  std::mt19937 random(21);
  std::uniform_int_distribution<int> thousandths(-99999, 99999);
  std::string input = std::to_string(n) + "\n" + std::to_string(n) + "\n";
  for (int e = 0; e < 2 * n * n; ++e) {
    input += std::to_string(thousandths(random) / 1000.0) + "\n";
    if (e == n * n - 1) input += std::to_string(n) + "\n";
  }
  return input;
}

// Either the whole run as without a limit, or the out-of-memory ending.
void ExpectCompleteOrOutOfMemory(const std::vector<std::string>& command, const std::string& input,
                                 const std::string& program, std::size_t megabytes, const RunResult& unlimited) {
  RunOptions limited;
  limited.address_space = megabytes * kMegabyte;
  const RunResult result = RunProgram(command, input, limited);
  SCOPED_TRACE(std::to_string(megabytes) + " MB");
  EXPECT_EQ(result.signal, 0);
  EXPECT_FALSE(result.timed_out);
  if (result.status == 0) {
    EXPECT_TRUE(result.output == unlimited.output);
  } else {
    EXPECT_EQ(result.status, 3);
    const std::string message = program + ": out of memory\n";
    ASSERT_GE(result.errors.size(), message.size());
    EXPECT_EQ(result.errors.substr(result.errors.size() - message.size()), message);
  }
}

// On one processor nothing but the matrices takes address space, so 30 MB
// is room enough for 300 x 300 by 300 x 300, and 20 MB is not.
TEST(MemoryLimit, WhatFitsCompletesAndWhatDoesNotSaysSo) {
  const std::string input = ProductInput(300);
  const std::vector<std::string> command = {"/usr/bin/taskset", "-c", "0", MATMUL_PATH};
  const RunResult unlimited = RunProgram(command, input);
  ASSERT_EQ(unlimited.status, 0);

  RunOptions roomy;
  roomy.address_space = 30 * kMegabyte;
  const RunResult fits = RunProgram(command, input, roomy);
  EXPECT_EQ(fits.status, 0);
  EXPECT_TRUE(fits.output == unlimited.output);

  RunOptions tight;
  tight.address_space = 20 * kMegabyte;
  const RunResult short_of_memory = RunProgram(command, input, tight);
  EXPECT_EQ(short_of_memory.status, 3);
  EXPECT_EQ(short_of_memory.signal, 0);
  EXPECT_TRUE(short_of_memory.errors.ends_with("matmul: out of memory\n")) << short_of_memory.errors;
}

// On every processor, with the threads' stacks taking their share, each
// limit from barely enough to start to more than enough: memory runs out
// while reading, laying out, computing or printing, and every time the run
// says so and stops cleanly.
TEST(MemoryLimit, EveryLimitEndsCleanly) {
  const std::string product = ProductInput(300);
  const RunResult product_unlimited = RunProgram(MATMUL_PATH, product);
  ASSERT_EQ(product_unlimited.status, 0);
  for (std::size_t megabytes = 18; megabytes <= 80; megabytes += 2) {
    ExpectCompleteOrOutOfMemory({MATMUL_PATH}, product, "matmul", megabytes, product_unlimited);
  }

  std::string inverse = "9\n";
  for (int e = 0; e < 81; ++e) inverse += std::to_string((e * 37) % 19 - 9) + "\n";
  const RunResult inverse_unlimited = RunProgram(MATINV_PATH, inverse);
  ASSERT_EQ(inverse_unlimited.status, 0);
  for (std::size_t megabytes = 18; megabytes <= 80; megabytes += 4) {
    ExpectCompleteOrOutOfMemory({MATINV_PATH}, inverse, "matinv", megabytes, inverse_unlimited);
  }
}

}  // namespace
}  // namespace matrix::testing
