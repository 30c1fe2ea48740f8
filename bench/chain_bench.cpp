// The shared chain of one determinant, the way an inverse adds it: the
// calling thread adds the blocks while helpers make them. Its processor
// time per term, all threads together, and what it did to get there; and
// what making a block and summing its runs take alone, for each kernel.
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "engine/parallel_tasks.h"
#include "engine/run_sum_kernel.h"
#include "invert/chain/blocked_chain.h"
#include "invert/expansion/double_range.h"
#include "invert/expansion/permutation_expansion.h"

namespace matrix {
namespace {

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// An n x n matrix of two-decimal entries, scaled into the double range.
std::vector<double> ScaledMatrix(std::uint32_t n) {
  std::mt19937_64 random(n);
  std::uniform_int_distribution<int> hundredths(-1000, 1000);
  std::vector<double> entries(std::size_t{n} * n);
  for (double& x : entries) x = hundredths(random) / 100.0;
  std::int64_t shift = 0;
  ScaleIntoDoubleRange(entries.data(), n, 1, entries.data(), shift);
  return entries;
}

// Arguments: n, and the helpers; 0 for as many as the processors less
// the adding thread's own. Counters: the processor time per term; per run,
// the runs summarized again; per term, the terms added one at a time; per
// block, the blocks added whole, those the adding thread made, its waits
// for a block made elsewhere and the helpers' for a free slot; and the
// adding thread's waiting in all, in milliseconds.
void BM_SharedChain(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const unsigned helpers =
      state.range(1) > 0 ? static_cast<unsigned>(state.range(1)) : std::max(1u, UsableProcessors()) - 1;
  const std::vector<double> scaled = ScaledMatrix(n);
  ChainCounts counts;
  double seconds = 0;
  for (auto _ : state) {
    const double start = ProcessSeconds();
    BlockedChain chain(scaled.data(), n, helpers);
    std::vector<std::thread> threads;
    for (unsigned h = 0; h < helpers; ++h) threads.emplace_back([&chain] { chain.Help(nullptr); });
    benchmark::DoNotOptimize(chain.Add(nullptr));
    for (auto& thread : threads) thread.join();
    seconds += ProcessSeconds() - start;
    counts = chain.Counts();
  }
  const double terms = ExpansionTerms(n), blocks = terms / kBlockTerms,
               runs = static_cast<double>(counts.runs_summarized);
  state.counters["helpers"] = helpers;
  state.counters["cpu_ns_per_term"] = seconds / static_cast<double>(state.iterations()) / terms * 1e9;
  state.counters["again_per_run"] = static_cast<double>(counts.runs_summarized_again) / runs;
  state.counters["one_by_one_per_term"] = static_cast<double>(counts.terms_one_by_one) / terms;
  state.counters["whole_per_block"] = static_cast<double>(counts.blocks_whole) / blocks;
  state.counters["made_by_chain_per_block"] = static_cast<double>(counts.blocks_made_by_chain) / blocks;
  state.counters["made_again_per_block"] = static_cast<double>(counts.blocks_made_again) / blocks;
  state.counters["chain_waits_per_block"] = static_cast<double>(counts.chain_waits) / blocks;
  state.counters["helper_waits_per_block"] = static_cast<double>(counts.helper_waits) / blocks;
  state.counters["chain_wait_ms"] = counts.chain_wait_seconds * 1e3;
}

BENCHMARK(BM_SharedChain)
    ->ArgNames({"n", "helpers"})
    ->Args({12, 0})
    ->Args({12, 1})
    ->Args({12, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedChain)
    ->ArgNames({"n", "helpers"})
    ->Args({13, 0})
    ->Args({13, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Argument: the kernel, in the order of its list. Calls `body` with it
// over and over, where this processor has it. Counter: the time per term
// of a block.
template <typename Kernel, typename Body>
void TimePerBlockTerm(benchmark::State& state, std::span<const NamedKernel<Kernel>> kernels, const Body& body) {
  const auto kernel = static_cast<std::size_t>(state.range(0));
  if (kernel >= kernels.size()) {
    state.SkipWithError("this processor lacks the kernel's instruction set");
    return;
  }
  for (auto _ : state) body(kernels[kernel].kernel);
  state.counters["per_term"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlockTerms),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One block made.
void BM_BlockTerms(benchmark::State& state) {
  const std::vector<double> rows = ScaledMatrix(kBlockRows);
  std::vector<double> terms(kBlockTerms);
  TimePerBlockTerm(state, RunnableKernels(kBlockTermsKernels), [&](BlockTermsKernel make) {
    make(rows.data(), 1.0, false, terms.data());
    benchmark::DoNotOptimize(terms.data());
  });
}

// One block's runs summed, 56 terms each as in the chain.
void BM_RunSums(benchmark::State& state) {
  const std::vector<double> rows = ScaledMatrix(kBlockRows);
  std::vector<double> terms(kBlockTerms);
  FastestKernel(kBlockTermsKernels)(rows.data(), 1.0, false, terms.data());
  constexpr std::size_t kRunTerms = 56;
  std::vector<RunSums> sums(kBlockTerms / kRunTerms);
  TimePerBlockTerm(state, RunnableKernels(kRunSumKernels), [&](RunSumKernel sum) {
    sum(terms.data(), sums.size(), kRunTerms, 0x1p40, sums.data());
    benchmark::DoNotOptimize(sums.data());
  });
}

BENCHMARK(BM_BlockTerms)->ArgName("kernel")->DenseRange(0, 2);
BENCHMARK(BM_RunSums)->ArgName("kernel")->DenseRange(0, 2);

}  // namespace
}  // namespace matrix
