// The units a dense inverse's determinants are computed in, and what they
// allow on machines larger than this one: on 15 to 1,024 processors, the
// units planned for that many, how many there are, the longest one against
// all the work, that work against 15 processors' units, and a list
// scheduler's makespan over them against the work shared perfectly. The
// batches are weighed at the lane term measured here, the pieces at the
// piece term measured here (two chains, merging, guesses and the segments
// added again), the chains, the matrix's and a minor's of its own, at the
// chain's term measured here on one thread, in the modelled shares of
// making and adding.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/step_costs.h"
#include "invert/chain/blocked_chain.h"
#include "invert/determinant_schedule.h"
#include "invert/expansion/lane_pieces.h"
#include "invert/expansion/lane_vectors.h"
#include "invert/expansion/permutation_expansion.h"
#include "invert/work_units.h"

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

// Nanoseconds a lane term of a piece of a batch of 13x13 minors in `lanes`
// lanes takes here, on one thread, carried on to every lane's total.
double MeasuredPieceTerm(std::uint32_t lanes) {
  constexpr std::uint32_t m = 13;
  std::mt19937_64 random(m);
  std::uniform_int_distribution<int> hundredths(-1000, 1000);
  std::vector<double> entries(std::size_t{m} * m * lanes);
  for (double& x : entries) x = hundredths(random) / 100.0;
  const std::vector<double> guesses = GuessPieceStarts(entries.data(), lanes, m);
  std::vector<double> own(std::size_t{m} * m);
  std::vector<std::uint32_t> scratch(std::size_t{m} * (m + 1));
  constexpr std::uint64_t kPieces = 12;
  const auto start = std::chrono::steady_clock::now();
  CompositionCounts counts;
  for (std::uint64_t piece = 0; piece < kPieces; ++piece) {
    const PieceResult result = ExpandPiece(entries.data(), lanes, m, piece * 97, guesses.data() + piece * 97 * lanes);
    for (std::uint32_t lane = 0; lane < lanes; ++lane) {
      for (std::size_t i = 0; i < own.size(); ++i) own[i] = entries[i * lanes + lane];
      benchmark::DoNotOptimize(AddPiece(guesses[piece * 97 * lanes + lane], result, piece * 97, lane, lanes,
                                        guesses.data(), own.data(), m, scratch.data(), counts));
    }
  }
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / (kPieces * kPieceTerms * lanes);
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

// The units planned for `processors`, `spread` over several machines or
// not, each weighed at what its steps were measured to cost here.
WorkUnits MeasuredUnits(const DeterminantPlan& plan, unsigned processors, bool spread = false) {
  static const double lane_term = MeasuredLaneTerm();
  static const double chain_term = MeasuredChainTerm();
  static const double piece_term = MeasuredPieceTerm(kLanes);
  static const double part_piece_term = MeasuredPieceTerm(kPartLanes);
  WorkUnits units = UnitsOf(plan, processors, spread);
  const double chain = chain_term / (kCostPerMadeTerm + kCostPerChainedTerm);
  for (WorkUnit& unit : units.units) {
    switch (unit.kind) {
      case UnitKind::kBatch:
        unit.cost *= lane_term / kCostPerLaneTerm;
        break;
      case UnitKind::kMatrix:
        unit.cost *= chain;
        break;
      case UnitKind::kChainedMinor:
        unit.cost *= chain_term / kCostPerLoneChainTerm;
        break;
      case UnitKind::kPiece:
      case UnitKind::kMatrixPiece:
        unit.cost *= unit.cost == PieceCost(kLanes) ? piece_term / kCostPerPieceLaneTerm
                                                    : part_piece_term / kCostPerPartPieceLaneTerm;
        break;
      default:
        break;
    }
  }
  units.shared *= chain;
  return units;
}

void BM_DenseUnits(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const DeterminantPlan plan = DensePlan(n);
  constexpr unsigned kProcessors[4] = {15, 64, 256, 1024};
  const char* names[4] = {"P15", "P64", "P256", "P1024"};
  double makespans[4] = {};
  std::vector<WorkUnits> units;
  for (const unsigned p : kProcessors) units.push_back(MeasuredUnits(plan, p));
  for (auto _ : state) {
    for (int p = 0; p < 4; ++p) makespans[p] = SimulatedMakespan(units[p], kProcessors[p]);
    benchmark::DoNotOptimize(makespans);
  }
  for (int p = 0; p < 4; ++p) {
    const double total = units[p].Total();
    const std::string name = names[p];
    state.counters[name] = makespans[p] / (total / kProcessors[p]);
    state.counters[name + "_s"] = makespans[p] * 1e-9;
    state.counters[name + "_units"] = static_cast<double>(units[p].units.size());
    state.counters[name + "_critical/work"] = units[p].CriticalPath() / total;
    state.counters[name + "_work/P15"] = total / units[0].Total();
  }
  state.counters["work_s"] = units[0].Total() * 1e-9;
}

// The same on 1, 16 and 64 machines of 15 processors, the units spread
// over them where there are several: the modelled seconds.
void BM_ClusterUnits(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const DeterminantPlan plan = DensePlan(n);
  constexpr unsigned kMachines[3] = {1, 16, 64};
  double makespans[3] = {};
  std::vector<WorkUnits> units;
  for (const unsigned machines : kMachines) units.push_back(MeasuredUnits(plan, 15 * machines, machines > 1));
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) makespans[k] = SimulatedMakespan(units[k], 15 * kMachines[k]);
    benchmark::DoNotOptimize(makespans);
  }
  for (int k = 0; k < 3; ++k) {
    state.counters["machines_" + std::to_string(kMachines[k]) + "_s"] = makespans[k] * 1e-9;
  }
}

BENCHMARK(BM_DenseUnits)->ArgName("n")->DenseRange(14, 16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClusterUnits)->ArgName("n")->DenseRange(15, 18)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace matrix
