// The determinant and the inverse, the literal reference against the fast
// engine, and the floor no order-keeping method can beat: one dependent
// addition per term into its determinant's total.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "invert/determinant.h"
#include "invert/inverse.h"
#include "tests/reference/reference_expansion.h"

namespace matrix {
namespace {

// A random matrix of two-decimal entries, as a user would type it.
Matrix TypedMatrix(std::uint32_t n) {
  std::mt19937_64 random(n);
  std::uniform_int_distribution<int> hundredths(-1000, 1000);
  Matrix m;
  for (std::uint32_t r = 0; r < n; ++r) {
    m.AppendNew();
    for (std::uint32_t c = 0; c < n; ++c) {
      m.Last().AppendNew();
      m.Last().Last() = hundredths(random) / 100.0;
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

void BM_FastInverse(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix a = TypedMatrix(n);
  for (auto _ : state) benchmark::DoNotOptimize(Inverse(a));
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
BENCHMARK(BM_FastDeterminant)->DenseRange(6, 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DependentAdditionFloor)->DenseRange(6, 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceInverse)->DenseRange(6, 9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceInverse)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastInverse)->DenseRange(6, 10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace matrix
