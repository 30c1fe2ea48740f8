// The determinant and the inverse, the literal reference against the fast
// engine, and the floor no order-keeping method can beat: one dependent
// addition per term into its determinant's total.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/one_processor.h"
#include "invert/determinant.h"
#include "invert/inverse.h"
#include "tests/reference/reference_expansion.h"

namespace matrix {
namespace {

// A random matrix of two-decimal entries, as a user would type it, or of
// entries from about 1e-200 to 1e200, whose terms leave the double range.
Matrix TypedMatrix(std::uint32_t n, bool wide_range = false) {
  std::mt19937_64 random(n);
  std::uniform_int_distribution<int> hundredths(-1000, 1000);
  std::uniform_int_distribution<int> exponent(-200, 200);
  Matrix m;
  for (std::uint32_t r = 0; r < n; ++r) {
    m.AppendNew();
    for (std::uint32_t c = 0; c < n; ++c) {
      m.Last().AppendNew();
      m.Last().Last() = hundredths(random) / 100.0 * (wide_range ? std::pow(10.0, exponent(random)) : 1.0);
    }
  }
  return m;
}

double Factorial(std::uint32_t n) { return n <= 1 ? 1 : n * Factorial(n - 1); }

void CountTerms(benchmark::State& state, double terms) {
  state.counters["per_term"] =
      benchmark::Counter(terms, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double DeterminantTerms(std::uint32_t n) { return Factorial(n); }
double InverseTerms(std::uint32_t n) { return Factorial(n) + static_cast<double>(n) * n * Factorial(n - 1); }

void BM_ReferenceDeterminant(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix m = TypedMatrix(n);
  for (auto _ : state) benchmark::DoNotOptimize(reference::Determinant(m));
  CountTerms(state, DeterminantTerms(n));
}

void BM_FastDeterminant(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix m = TypedMatrix(n);
  for (auto _ : state) benchmark::DoNotOptimize(Determinant(m));
  CountTerms(state, DeterminantTerms(n));
}

void BM_ReferenceInverse(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix a = TypedMatrix(n);
  for (auto _ : state) benchmark::DoNotOptimize(reference::Inverse(a));
  CountTerms(state, InverseTerms(n));
}

// Arguments: n, 1 for entries of the wide range, and 1 for one processor
// or 0 for all.
void BM_FastInverse(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix a = TypedMatrix(n, state.range(1) == 1);
  if (state.range(2) == 1) {
    const OneProcessor one;
    for (auto _ : state) benchmark::DoNotOptimize(Inverse(a));
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(Inverse(a));
  }
  CountTerms(state, InverseTerms(n));
}

// n! additions, each waiting on the one before, of values the compiler
// cannot know.
void BM_DependentAdditionFloor(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const auto terms = static_cast<std::uint64_t>(Factorial(n));
  std::vector<double> values(64);
  std::mt19937_64 random(1);
  for (double& v : values) v = std::uniform_real_distribution<double>(-1, 1)(random);
  for (auto _ : state) {
    double total = 0.0;
    for (std::uint64_t i = 0; i < terms; ++i) total = total + values[i % 64];
    benchmark::DoNotOptimize(total);
  }
  CountTerms(state, static_cast<double>(terms));
}

BENCHMARK(BM_ReferenceDeterminant)->DenseRange(6, 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastDeterminant)->DenseRange(6, 12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DependentAdditionFloor)->DenseRange(6, 12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DependentAdditionFloor)->Arg(13)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceInverse)->DenseRange(6, 9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceInverse)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastInverse)
    ->ArgNames({"n", "wide", "one_cpu"})
    ->ArgsProduct({{6, 7, 8, 9, 10, 11, 12}, {0}, {1, 0}})
    ->ArgsProduct({{10}, {1}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace matrix
