// The lanes kernel against the floor of its arithmetic: every kernel this
// processor runs, on 16 minors at once (or 8), per term of one lane; and a
// loop of one multiplication and one addition per term in each of 16
// lanes, the additions of each lane one chain, as in the kernel, measured
// in the same run. Then the same lanes in pieces: every piece kernel, and
// a piece whole, its segments merged and carried on to the lanes' totals,
// those it cannot prove added again, per term of one lane. Beside them the walk over the non-zero terms of banded and
// block-diagonal matrices of decimals, per non-zero term, its additions one
// chain.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/kernel_choice.h"
#include "invert/expansion/lane_kernel.h"
#include "invert/expansion/lane_pieces.h"
#include "invert/expansion/permutation_expansion.h"
#include "invert/nonzero/nonzero_walk.h"

namespace matrix {
namespace {

// 16 matrices of two-decimal entries, lane by lane.
std::vector<double> Lanes(std::uint32_t m) {
  std::mt19937_64 random(m);
  std::uniform_int_distribution<int> hundredths(-1000, 1000);
  std::vector<double> entries(std::size_t{m} * m * kLanes);
  for (double& x : entries) x = hundredths(random) / 100.0;
  return entries;
}

// Kernel state.range(0) of `table`, or none, the benchmark skipped, where
// this processor does not run it.
template <typename Kernel, std::size_t kCount>
const NamedKernel<Kernel>* KernelOf(benchmark::State& state, const NamedKernel<Kernel> (&table)[kCount]) {
  const auto kernels = RunnableKernels(table);
  const auto k = static_cast<std::size_t>(state.range(0));
  if (k < kernels.size()) return &kernels[k];
  state.SkipWithError("no such kernel on this processor");
  return nullptr;
}

void BM_LaneTerms(benchmark::State& state) {
  const NamedKernel<LaneKernel>* kernel = KernelOf(state, kLaneKernels);
  if (kernel == nullptr) return;
  const auto m = static_cast<std::uint32_t>(state.range(1));
  const auto lanes = static_cast<std::uint32_t>(state.range(2));
  const std::vector<double> entries = Lanes(m);
  std::vector<std::uint32_t> scratch(std::size_t{m} * (m + 1));
  double totals[kLanes];
  for (auto _ : state) {
    kernel->kernel(entries.data(), lanes, m, scratch.data(), totals, nullptr, 0);
    benchmark::DoNotOptimize(totals);
  }
  state.SetLabel(kernel->name);
  state.counters["per_lane_term"] = benchmark::Counter(
      ExpansionTerms(m) * lanes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PieceTerms(benchmark::State& state) {
  const NamedKernel<PieceKernel>* kernel = KernelOf(state, kPieceKernels);
  if (kernel == nullptr) return;
  const auto m = static_cast<std::uint32_t>(state.range(1));
  const auto lanes = static_cast<std::uint32_t>(state.range(2));
  const std::vector<double> entries = Lanes(m);
  const std::vector<double> guesses = GuessPieceStarts(entries.data(), lanes, m);
  std::vector<std::uint32_t> scratch(std::size_t{m} * (m + 1));
  std::vector<double> segments(std::size_t{kSegmentsPerPiece} * kSegmentFields * lanes);
  std::uint64_t piece = 0;
  for (auto _ : state) {
    kernel->kernel(entries.data(), lanes, m, piece, guesses.data() + piece * lanes, scratch.data(), segments.data());
    benchmark::DoNotOptimize(segments.data());
    piece = (piece + 1) % PiecesOf(m);
  }
  state.SetLabel(kernel->name);
  state.counters["per_lane_term"] = benchmark::Counter(
      kPieceTerms * lanes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// All of a batch's pieces in order, each carried on to every lane's total.
void BM_PiecesWhole(benchmark::State& state) {
  const auto m = static_cast<std::uint32_t>(state.range(0));
  const auto lanes = static_cast<std::uint32_t>(state.range(1));
  const std::vector<double> entries = Lanes(m);
  std::vector<std::vector<double>> own(lanes, std::vector<double>(std::size_t{m} * m));
  for (std::uint32_t lane = 0; lane < lanes; ++lane) {
    for (std::size_t i = 0; i < own[lane].size(); ++i) own[lane][i] = entries[i * lanes + lane];
  }
  std::vector<std::uint32_t> scratch(std::size_t{m} * (m + 1));
  CompositionCounts counts;
  for (auto _ : state) {
    const std::vector<double> guesses = GuessPieceStarts(entries.data(), lanes, m);
    double totals[kLanes] = {};
    for (std::uint64_t piece = 0; piece < PiecesOf(m); ++piece) {
      const PieceResult result = ExpandPiece(entries.data(), lanes, m, piece, guesses.data() + piece * lanes);
      for (std::uint32_t lane = 0; lane < lanes; ++lane) {
        totals[lane] = AddPiece(totals[lane], result, piece, lane, lanes, guesses.data(), own[lane].data(), m,
                                scratch.data(), counts);
      }
    }
    benchmark::DoNotOptimize(totals);
  }
  state.counters["per_lane_term"] = benchmark::Counter(
      ExpansionTerms(m) * lanes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["segments_again"] = static_cast<double>(counts.segments_added_again) /
                                     static_cast<double>(PiecesOf(m) * kSegmentsPerPiece * lanes * state.iterations());
}

typedef double Avx __attribute__((vector_size(32)));

// 16 lanes in four AVX vectors: each term a product of a lane's prefix and
// a factor, added to the lane's total.
__attribute__((target("avx"))) double Floor(const double* factors, std::uint64_t terms) {
  Avx prefix[4], total[4] = {};
  for (int v = 0; v < 4; ++v) prefix[v] = Avx{1.0, 1.5, 2.0, 2.5} * (v + 1);
  for (std::uint64_t i = 0; i < terms; ++i) {
    const double factor = factors[i & 63];
    for (int v = 0; v < 4; ++v) total[v] = total[v] + prefix[v] * factor;
  }
  double sum = 0;
  for (int v = 0; v < 4; ++v) sum += total[v][0] + total[v][1] + total[v][2] + total[v][3];
  return sum;
}

void BM_LaneArithmeticFloor(benchmark::State& state) {
  if (!ProcessorHas(InstructionSet::kAvx)) {
    state.SkipWithError("no AVX on this processor");
    return;
  }
  std::vector<double> factors(64);
  std::mt19937_64 random(1);
  for (double& x : factors) x = std::uniform_real_distribution<double>(-1, 1)(random);
  const auto terms = static_cast<std::uint64_t>(ExpansionTerms(static_cast<std::uint32_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(Floor(factors.data(), terms));
  state.counters["per_lane_term"] = benchmark::Counter(
      static_cast<double>(terms) * kLanes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A matrix of decimals, not dyadic, within `band` of the diagonal, or in
// blocks of four on it for a band of 0.
std::vector<double> Banded(std::uint32_t n, int band) {
  std::mt19937_64 random(n);
  std::uniform_int_distribution<int> hundredths(1, 999);
  std::vector<double> entries(std::size_t{n} * n);
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) {
      const int distance = static_cast<int>(c) - static_cast<int>(r);
      const bool inside = band > 0 ? distance >= -band && distance <= band : r / 4 == c / 4;
      entries[std::size_t{r} * n + c] = inside ? (hundredths(random) + 0.3) / 100.0 : 0.0;
    }
  }
  return entries;
}

void BM_WalkTerms(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::vector<double> entries = Banded(n, static_cast<int>(state.range(1)));
  const NonZeroPattern pattern = FindPattern(entries.data(), n);
  const WalkMap map = MapWalk(pattern, 1e9);
  for (auto _ : state) benchmark::DoNotOptimize(WalkDeterminant(entries.data(), pattern, map));
  state.counters["per_term"] =
      benchmark::Counter(map.terms, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["terms"] = map.terms;
}

BENCHMARK(BM_LaneTerms)
    ->ArgNames({"kernel", "m", "lanes"})
    ->ArgsProduct({{0, 1, 2}, {9, 10}, {kLanes}})
    ->Unit(benchmark::kMillisecond);
// The minors of 13x13 and 14x14 inverses, once each with the widest kernel:
// the cost a term must not rise with the rows; and the narrower last batch
// of a 14x14's.
BENCHMARK(BM_LaneTerms)
    ->ArgNames({"kernel", "m", "lanes"})
    ->Args({2, 12, kLanes})
    ->Args({2, 13, kLanes})
    ->Args({2, 13, kPartLanes})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// A piece of a 13x13 minor's batch with every piece kernel, and the
// whole batch of 12x12s in pieces, full and narrower.
BENCHMARK(BM_PieceTerms)
    ->ArgNames({"kernel", "m", "lanes"})
    ->ArgsProduct({{0, 1, 2}, {13}, {kLanes}})
    ->Args({2, 13, kPartLanes})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PiecesWhole)
    ->ArgNames({"m", "lanes"})
    ->Args({12, kLanes})
    ->Args({12, kPartLanes})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneArithmeticFloor)->ArgName("m")->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkTerms)
    ->ArgNames({"n", "band"})
    ->Args({30, 1})
    ->Args({36, 1})
    ->Args({20, 2})
    ->Args({20, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace matrix
