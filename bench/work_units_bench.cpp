// The units a dense inverse's determinants are computed in, and what they
// allow on machines larger than this one: how many units there are, the
// longest one against all the work, and a list scheduler's makespan over
// them on 15 to 1,024 processors against the work shared perfectly. The
// batches are weighed at the lane term measured here, the chains, the
// matrix's and a minor's of its own, at the chain's term measured here on
// one thread, in the modelled shares of making and adding.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/step_costs.h"
#include "invert/chain/blocked_chain.h"
#include "invert/determinant_schedule.h"
#include "invert/expansion/lane_vectors.h"
#include "invert/expansion/permutation_expansion.h"

namespace matrix {
namespace {

// Nanoseconds a lane term of a full batch of 10x10 minors takes here, on
// one thread.
double MeasuredLaneTerm() {
  constexpr std::uint32_t m = 10;
  std::mt19937_64 random(m);
  std::uniform_int_distribution<int> hundredths(-1000, 1000);
  std::vector<double> lanes(std::size_t{m} * m * kLanes);
  for (double& x : lanes) x = hundredths(random) / 100.0;
  const std::int64_t shifts[kLanes] = {};
  WideNumber results[kLanes];
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    ExpandScaledDeterminants(lanes.data(), kLanes, shifts, m, results);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  benchmark::DoNotOptimize(results);
  return best / (ExpansionTerms(m) * kLanes);
}

// Nanoseconds a term of a 12x12 matrix's blocked chain takes here, made
// and added on one thread.
double MeasuredChainTerm() {
  constexpr std::uint32_t n = 12;
  std::mt19937_64 random(n);
  std::uniform_int_distribution<int> hundredths(-1000, 1000);
  std::vector<double> entries(std::size_t{n} * n);
  for (double& x : entries) x = hundredths(random) / 100.0;
  BlockedChain chain(entries.data(), n, 0);
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(chain.Add(nullptr));
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / ExpansionTerms(n);
}

DeterminantPlan DensePlan(std::uint32_t n) {
  std::mt19937_64 random(n);
  std::uniform_int_distribution<int> hundredths(-999, 999);
  Matrix a;
  for (std::uint32_t r = 0; r < n; ++r) {
    a.AppendNew();
    for (std::uint32_t c = 0; c < n; ++c) {
      a.Last().AppendNew();
      a.Last().Last() = hundredths(random) / 100.0;
    }
  }
  return PlanInverse(a);
}

void BM_DenseUnits(benchmark::State& state) {
  static const double lane_term = MeasuredLaneTerm();
  static const double chain_term = MeasuredChainTerm();
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const DeterminantPlan plan = DensePlan(n);
  WorkUnits units = ScheduleOnThreads(plan, 15).units;
  for (WorkUnit& unit : units.units) {
    if (unit.kind == UnitKind::kBatch) unit.cost *= lane_term / kCostPerLaneTerm;
    if (unit.kind == UnitKind::kMatrix) unit.cost *= chain_term / (kCostPerMadeTerm + kCostPerChainedTerm);
    if (unit.kind == UnitKind::kChainedMinor) unit.cost *= chain_term / kCostPerLoneChainTerm;
  }
  units.shared *= chain_term / (kCostPerMadeTerm + kCostPerChainedTerm);
  double makespans[4] = {};
  const unsigned processors[4] = {15, 64, 256, 1024};
  for (auto _ : state) {
    for (int p = 0; p < 4; ++p) makespans[p] = SimulatedMakespan(units, processors[p]);
    benchmark::DoNotOptimize(makespans);
  }
  const double total = units.Total();
  state.counters["units"] = static_cast<double>(units.units.size());
  state.counters["work_s"] = total * 1e-9;
  state.counters["critical/work"] = units.CriticalPath() / total;
  const char* names[4] = {"P15", "P64", "P256", "P1024"};
  for (int p = 0; p < 4; ++p) state.counters[names[p]] = makespans[p] / (total / processors[p]);
  state.counters["lane_term_ns"] = lane_term;
  state.counters["chain_term_ns"] = chain_term;
}

BENCHMARK(BM_DenseUnits)->ArgName("n")->DenseRange(14, 16)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace matrix
