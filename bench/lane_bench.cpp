// The lanes kernel against the floor of its arithmetic: every kernel this
// processor runs, on 16 minors at once, per term of one lane; and a loop of
// one multiplication and one addition per term in each of 16 lanes, the
// additions of each lane one chain, as in the kernel, measured in the same
// run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/kernel_choice.h"
#include "invert/expansion/lane_kernel.h"
#include "invert/expansion/permutation_expansion.h"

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

void BM_LaneTerms(benchmark::State& state) {
  const auto kernels = RunnableKernels(kLaneKernels);
  const auto k = static_cast<std::size_t>(state.range(0));
  if (k >= kernels.size()) {
    state.SkipWithError("no such kernel on this processor");
    return;
  }
  const auto m = static_cast<std::uint32_t>(state.range(1));
  const std::vector<double> entries = Lanes(m);
  std::vector<std::uint32_t> scratch(std::size_t{m} * (m + 1));
  double totals[kLanes];
  for (auto _ : state) {
    kernels[k].kernel(entries.data(), m, scratch.data(), totals, nullptr, 0);
    benchmark::DoNotOptimize(totals);
  }
  state.SetLabel(kernels[k].name);
  state.counters["per_lane_term"] = benchmark::Counter(
      ExpansionTerms(m) * kLanes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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

BENCHMARK(BM_LaneTerms)->ArgNames({"kernel", "m"})->ArgsProduct({{0, 1, 2}, {9, 10}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneArithmeticFloor)->ArgName("m")->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace matrix
