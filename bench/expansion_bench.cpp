// The determinant and the inverse, the literal reference against the program's
// own, and the single chain of one dependent addition per term that the literal
// order of a determinant's sum amounts to, which the inverse is measured
// against; and the inverse by the exact path, at sizes the expansion could
// never reach.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "engine/term_bounds.h"
#include "invert/determinant.h"
#include "invert/expansion/permutation_expansion.h"
#include "invert/inverse.h"
#include "tests/one_processor.h"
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

void CountTerms(benchmark::State& state, double terms) {
  state.counters["per_term"] =
      benchmark::Counter(terms, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double DeterminantTerms(std::uint32_t n) { return ExpansionTerms(n); }
double InverseTerms(std::uint32_t n) { return ExpansionTerms(n) + static_cast<double>(n) * n * ExpansionTerms(n - 1); }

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

// n! additions, each waiting on the one before, of values the compiler
// cannot know: the single chain of one determinant.
double DependentAdditions(std::uint64_t terms) {
  static const std::vector<double> values = [] {
    std::vector<double> v(64);
    std::mt19937_64 random(1);
    for (double& x : v) x = std::uniform_real_distribution<double>(-1, 1)(random);
    return v;
  }();
  double total = 0.0;
  for (std::uint64_t i = 0; i < terms; ++i) total = total + values[i % 64];
  return total;
}

// The seconds n! dependent additions take in this process, the best of a
// few, measured once for each n.
double ChainSeconds(std::uint32_t n) {
  static std::map<std::uint32_t, double> seconds;
  const auto [known, inserted] = seconds.try_emplace(n, 0.0);
  if (inserted) {
    double best = 0;
    for (int round = 0; round < (n >= 13 ? 1 : 3); ++round) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(DependentAdditions(static_cast<std::uint64_t>(ExpansionTerms(n))));
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      best = round == 0 || took < best ? took : best;
    }
    known->second = best;
  }
  return known->second;
}

// Arguments: n, 1 for entries of the wide range, and 1 for one processor
// or 0 for all. `per_chain` is the time of one inverse over that of its
// matrix's n! dependent additions, measured in the same process.
void BM_FastInverse(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix a = TypedMatrix(n, state.range(1) == 1);
  const double chain = ChainSeconds(n);
  const auto start = std::chrono::steady_clock::now();
  if (state.range(2) == 1) {
    const OneProcessor one;
    for (auto _ : state) benchmark::DoNotOptimize(Inverse(a));
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(Inverse(a));
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  CountTerms(state, InverseTerms(n));
  state.counters["per_chain"] = took / static_cast<double>(state.iterations()) / chain;
  state.counters["chain_ms"] = chain * 1e3;
}

// An upper bidiagonal matrix of small integers, ±1 and ±2 on the diagonal,
// whose expansion, and that of every minor, rounds nowhere at any size up
// to 50: the inverse by the exact path, all of it, the minors at its zeros
// looked at one by one.
Matrix Bidiagonal(std::uint32_t n) {
  std::mt19937_64 random(n);
  std::uniform_int_distribution<int> small(-3, 3);
  const double diagonal[] = {1, -1, 2, -2};
  Matrix m;
  for (std::uint32_t r = 0; r < n; ++r) {
    m.AppendNew();
    for (std::uint32_t c = 0; c < n; ++c) {
      m.Last().AppendNew();
      m.Last().Last() = c == r ? diagonal[small(random) & 3] : (c == r + 1 ? small(random) : 0);
    }
  }
  return m;
}

void BM_ExactInverse(benchmark::State& state) {
  const Matrix a = Bidiagonal(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Inverse(a));
}

// A tridiagonal matrix of two-decimal entries that are not dyadic, which
// no exact path takes: the inverse by the walk over the non-zero terms, on
// all processors.
Matrix Tridiagonal(std::uint32_t n) {
  std::mt19937_64 random(n);
  std::uniform_int_distribution<int> hundredths(1, 999);
  Matrix m;
  for (std::uint32_t r = 0; r < n; ++r) {
    m.AppendNew();
    for (std::uint32_t c = 0; c < n; ++c) {
      m.Last().AppendNew();
      m.Last().Last() = c + 1 >= r && c <= r + 1 ? (hundredths(random) + 0.3) / 100.0 : 0.0;
    }
  }
  return m;
}

void BM_TridiagonalInverse(benchmark::State& state) {
  const Matrix a = Tridiagonal(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Inverse(a));
}

// Sparse matrices of 300 to 1000 rows, whose n^2 minors are planned and
// walked from their non-zero entries: a bidiagonal (shape 0), a cycle (1)
// and an arrow (2) of 2.1 on the diagonal and 0.3 off it.
Matrix LongSparse(int shape, std::uint32_t n) {
  Matrix m;
  for (std::uint32_t r = 0; r < n; ++r) {
    m.AppendNew();
    for (std::uint32_t c = 0; c < n; ++c) {
      const bool off = shape == 0 ? c == r + 1 : shape == 1 ? c == (r + 1) % n : (r == 0 || c == 0) && r != c;
      m.Last().AppendNew();
      m.Last().Last() = r == c ? 2.1 : off ? 0.3 : 0.0;
    }
  }
  return m;
}

void BM_LongSparseInverse(benchmark::State& state) {
  const Matrix a = LongSparse(static_cast<int>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(Inverse(a));
}

void BM_DependentAdditionFloor(benchmark::State& state) {
  const auto terms = static_cast<std::uint64_t>(ExpansionTerms(static_cast<std::uint32_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(DependentAdditions(terms));
  CountTerms(state, static_cast<double>(terms));
}

// The bound on a matrix's terms by its rows' exponents, the one pass a
// determinant of more than 15 rows takes to know its terms stay in the
// extended range; up to 15 rows it is not taken at all.
void BM_TermBounds(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix m = TypedMatrix(n);
  std::vector<double> entries;
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) entries.push_back(m.At(r).At(c));
  }
  for (auto _ : state) benchmark::DoNotOptimize(BoundMatrixTerms(entries.data(), n));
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
BENCHMARK(BM_TermBounds)->Arg(13)->Arg(40)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ExactInverse)->ArgName("n")->DenseRange(10, 50, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TridiagonalInverse)->ArgName("n")->DenseRange(10, 40, 5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongSparseInverse)
    ->ArgNames({"shape", "n"})
    ->ArgsProduct({{0, 1, 2}, {300, 1000}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastInverse)
    ->ArgNames({"n", "wide", "one_cpu"})
    ->ArgsProduct({{13}, {0}, {1, 0}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace matrix
