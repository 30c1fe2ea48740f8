// The product: the literal reference against the program's own, on one
// processor and on all, for typed decimals and for entries whose products leave
// the double range; and, for scale, reading the n x n answers the product's
// operands come from.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "common/console.h"
#include "multiply/multiply.h"
#include "tests/one_processor.h"
#include "tests/reference/reference_product.h"

namespace matrix {
namespace {

enum Entries { kDecimals, kWideRange };

// Three-decimal entries as a user would type them, or entries from about
// 1e-160 to 1e150, whose products often leave the double range.
Matrix RandomMatrix(std::uint32_t rows, std::uint32_t columns, Entries entries, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(-10, 10);
  std::uniform_int_distribution<int> exponent(-160, 150);
  Matrix m;
  for (std::uint32_t r = 0; r < rows; ++r) {
    m.AppendNew();
    for (std::uint32_t c = 0; c < columns; ++c) {
      m.Last().AppendNew();
      const double x = std::round(unit(random) * 1000) / 1000;
      m.Last().Last() = entries == kDecimals ? x : x * std::pow(10.0, exponent(random));
    }
  }
  return m;
}

void CountMultiplyAdds(benchmark::State& state, std::uint32_t n) {
  state.counters["per_multiply_add"] = benchmark::Counter(
      static_cast<double>(n) * n * n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReferenceProduct(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix a = RandomMatrix(n, n, kDecimals, 1);
  const Matrix b = RandomMatrix(n, n, kDecimals, 2);
  for (auto _ : state) benchmark::DoNotOptimize(reference::Multiply(a, b));
  CountMultiplyAdds(state, n);
}

// Arguments: n, entries, and 1 for one processor or 0 for all.
void BM_Product(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const auto entries = static_cast<Entries>(state.range(1));
  const Matrix a = RandomMatrix(n, n, entries, 1);
  const Matrix b = RandomMatrix(n, n, entries, 2);
  if (state.range(2) == 1) {
    const OneProcessor one;
    for (auto _ : state) benchmark::DoNotOptimize(Multiply(a, b));
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(Multiply(a, b));
  }
  CountMultiplyAdds(state, n);
}

// Reading an n x n matrix of three-decimal answers from a file, as
// `matmul < answers` reads each operand; the prompts go to /dev/null.
void BM_ReadAnswers(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  char name[] = "/tmp/product_bench_answers_XXXXXX";
  const int fd = mkstemp(name);
  unlink(name);
  std::mt19937_64 random(3);
  std::uniform_int_distribution<int> thousandths(-10000, 10000);
  std::string answers;
  for (int i = 0; i < n * n; ++i) {
    char line[32];
    const int value = thousandths(random);
    std::snprintf(line, sizeof line, "%s%d.%03d\n", value < 0 ? "-" : "", std::abs(value) / 1000,
                  std::abs(value) % 1000);
    answers += line;
  }
  if (write(fd, answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) state.SkipWithError("write");
  const int sink = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    Console console(fd, sink, sink, "/nonexistent", "bench");
    benchmark::DoNotOptimize(console.ReadMatrix(n, n));
  }
  close(sink);
  close(fd);
  state.counters["per_answer"] = benchmark::Counter(
      static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ReferenceProduct)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceProduct)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Product)
    ->ArgNames({"n", "wide", "one_cpu"})
    ->ArgsProduct({{100, 300, 1000}, {kDecimals}, {1, 0}})
    ->ArgsProduct({{300, 600}, {kWideRange}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAnswers)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace matrix
