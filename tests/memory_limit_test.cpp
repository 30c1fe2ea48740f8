// Both programs under a limit on their address space, as `ulimit -v` sets
// it: a run that fits completes with the bytes it prints without one, and
// one that does not ends with "out of memory" and status 3, never with a
// signal, at whatever point the memory ran out.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <regex>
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

// Either the whole run as without a limit, or the out-of-memory ending;
// true for the first.
bool ExpectCompleteOrOutOfMemory(const std::vector<std::string>& command, const std::string& input,
                                 const std::string& program, std::size_t kilobytes, const RunResult& unlimited) {
  RunOptions limited;
  limited.address_space = kilobytes << 10;
  const RunResult result = RunProgram(command, input, limited);
  SCOPED_TRACE(std::to_string(kilobytes) + " KB");
  EXPECT_EQ(result.signal, 0);
  EXPECT_FALSE(result.timed_out);
  if (result.status == 0) {
    EXPECT_TRUE(result.output == unlimited.output);
    return true;
  }
  EXPECT_EQ(result.status, 3);
  // Memory ran out, or a matrix was refused before it could.
  const std::regex message(program + ": (a [0-9]+x[0-9]+ matrix needs about [0-9]+ [KMG]?B; )?out of memory\n");
  EXPECT_TRUE(std::regex_search(result.errors, message)) << result.errors;
  EXPECT_TRUE(result.errors.ends_with("out of memory\n")) << result.errors;
  return false;
}

// Whether `command` completes with at most `kilobytes` of address space.
bool Completes(const std::vector<std::string>& command, const std::string& input, std::size_t kilobytes) {
  RunOptions limited;
  limited.address_space = kilobytes << 10;
  return RunProgram(command, input, limited).status == 0;
}

// Under each of `limits`, in kilobytes, on one processor and on all: more
// room never turns a run that completes into one that does not, and what
// completes on one processor completes on all, whatever the allocator. The
// helpers' stacks are small and their memory is the same arena the one
// processor uses, what exists only to share work is left out where there
// is no room for it, and once a task finds no memory no thread takes
// another: the calling thread runs what is left once the helpers are gone.
void ExpectWhatFitsOnOneFitsOnAll(const char* path, const std::string& program, const std::string& input,
                                  const std::vector<std::size_t>& limits) {
  const std::vector<std::string> all = {path};
  const std::vector<std::string> one = {"/usr/bin/taskset", "-c", "0", path};
  const RunResult unlimited = RunProgram(all, input);
  ASSERT_EQ(unlimited.status, 0);
  bool one_fitted = false, all_fitted = false;
  for (const std::size_t kilobytes : limits) {
    SCOPED_TRACE(std::to_string(kilobytes) + " KB");
    const bool one_fits = ExpectCompleteOrOutOfMemory(one, input, program, kilobytes, unlimited);
    const bool all_fit = ExpectCompleteOrOutOfMemory(all, input, program, kilobytes, unlimited);
    EXPECT_TRUE(one_fits || !one_fitted) << "one processor ran out where less sufficed";
    EXPECT_TRUE(all_fit || !all_fitted) << "all processors ran out where less sufficed";
    EXPECT_TRUE(all_fit || !one_fits) << "fits on one processor, not on all";
    one_fitted = one_fitted || one_fits;
    all_fitted = all_fitted || all_fit;
  }
  EXPECT_TRUE(all_fitted);
}

// From 18 MB, where every allocator starts, to 64 MB by 2 MB.
std::vector<std::size_t> CoarseLimits() {
  std::vector<std::size_t> limits;
  for (std::size_t kilobytes = 18 << 10; kilobytes <= 64 << 10; kilobytes += 2 << 10) limits.push_back(kilobytes);
  return limits;
}

// The least limit on which one processor completes, found to 64 KB, then
// by 128 KB for 3 MB past it, then by 8 MB to 64 MB.
std::vector<std::size_t> LimitsFromTheLeast(const char* path, const std::string& input) {
  const std::vector<std::string> one = {"/usr/bin/taskset", "-c", "0", path};
  std::size_t too_little = 1024;
  std::size_t enough = 64 << 10;
  while (enough - too_little > 64) {
    const std::size_t middle = (too_little + enough) / 2;
    (Completes(one, input, middle) ? enough : too_little) = middle;
  }
  std::vector<std::size_t> limits;
  for (std::size_t kilobytes = enough; kilobytes < enough + 3072; kilobytes += 128) limits.push_back(kilobytes);
  for (std::size_t kilobytes = enough + 3072; kilobytes <= 64 << 10; kilobytes += 8192) limits.push_back(kilobytes);
  return limits;
}

// An 11x11 inverse of two-decimal entries, whose matrix's chain is shared
// among threads.
std::string InverseInput(int n) {
  std::mt19937 random(23);
  std::uniform_int_distribution<int> hundredths(-999, 999);
  std::string input = std::to_string(n) + "\n";
  for (int e = 0; e < n * n; ++e) input += std::to_string(hundredths(random) / 100.0) + "\n";
  return input;
}

// The inverse from the least limit one processor needs, where the shared
// chain's places and its helpers' blocks must give way to the one thread.
// The product from 18 MB: its tasks' rooms, freed among the result's
// numbers, can leave the heap too broken up for the calling thread within
// about 100 KB of the least it needs alone.
TEST(MemoryLimit, WhatFitsOnOneProcessorFitsOnAll) {
  ExpectWhatFitsOnOneFitsOnAll(MATMUL_PATH, "matmul", ProductInput(300), CoarseLimits());
  const std::string inverse = InverseInput(11);
  ExpectWhatFitsOnOneFitsOnAll(MATINV_PATH, "matinv", inverse, LimitsFromTheLeast(MATINV_PATH, inverse));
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
    static_cast<void>(
        ExpectCompleteOrOutOfMemory({MATMUL_PATH}, product, "matmul", megabytes << 10, product_unlimited));
  }

  const std::string inverse = InverseInput(9);
  const RunResult inverse_unlimited = RunProgram(MATINV_PATH, inverse);
  ASSERT_EQ(inverse_unlimited.status, 0);
  for (std::size_t megabytes = 18; megabytes <= 80; megabytes += 4) {
    static_cast<void>(
        ExpectCompleteOrOutOfMemory({MATINV_PATH}, inverse, "matinv", megabytes << 10, inverse_unlimited));
  }
}

// Below 16 MB of address space tcmalloc cannot set up its own bookkeeping,
// which it does at the first allocation, made by the C++ library as it
// loads, before any of matmul's code runs: it aborts the process with its
// own message, and nothing the program does can run first. With the system
// allocator the same run completes.
TEST(MemoryLimit, TheAllocatorsStartUnderTwelveMegabytes) {
  RunOptions tiny;
  tiny.address_space = 12 * kMegabyte;
  const RunResult result = RunProgram(MATMUL_PATH, "1\n1\n2\n1\n3\n", tiny);
#ifdef MATMUL_USES_TCMALLOC
  EXPECT_EQ(result.signal, SIGABRT);
  EXPECT_NE(result.errors.find("tcmalloc"), std::string::npos) << result.errors;
  EXPECT_EQ(result.output, "");
#else
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, RunProgram(MATMUL_PATH, "1\n1\n2\n1\n3\n").output);
#endif
}

// A matrix that cannot fit is refused once its counts are known, naming
// what it needs; the figure is never below what such a matrix really
// takes, here the peak of a product of an n x n matrix and an n x 1 one
// over that of a 1 x 1 product. The limit lets either allocator start.
TEST(MemoryLimit, ARefusedMatrixNeedsNoMoreThanItSays) {
  RunOptions tight;
  tight.address_space = 24 * kMegabyte;
  const long base = RunProgram(MATMUL_PATH, "1\n1\n1\n").peak_kilobytes;
  for (const int n : {1500, 2000, 3000}) {
    SCOPED_TRACE(n);
    std::string input = std::to_string(n) + "\n" + std::to_string(n) + "\n";
    for (int e = 0; e < n * n; ++e) input += e % 3 == 0 ? "0.5\n" : "2\n";
    input += "1\n";
    const RunResult refused = RunProgram(MATMUL_PATH, input, tight);
    std::smatch figure;
    const std::regex message("^matmul: a " + std::to_string(n) + "x" + std::to_string(n) +
                             " matrix needs about ([0-9]+) MB; out of memory\n$");
    ASSERT_TRUE(std::regex_match(refused.errors, figure, message)) << refused.errors;
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.output, "Number of rows in the first Matrix: Number of columns in the first Matrix: ");
    const RunResult unlimited = RunProgram(MATMUL_PATH, input);
    ASSERT_EQ(unlimited.status, 0);
    const double megabytes = static_cast<double>(unlimited.peak_kilobytes - base) * 1024 / 1e6;
    EXPECT_LE(megabytes, std::stod(figure[1])) << "the peak of a real run over the figure";
  }
}

}  // namespace
}  // namespace matrix::testing
