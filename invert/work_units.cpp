#include "invert/work_units.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <queue>
#include <utility>

#include "invert/determinant_costs.h"
#include "invert/expansion/lane_vectors.h"
#include "invert/expansion/permutation_expansion.h"

namespace matrix {

double WorkUnits::Total() const {
  double total = shared;
  for (const WorkUnit& unit : units) total += unit.cost;
  return total;
}

double WorkUnits::CriticalPath() const {
  double longest = 0;
  for (const WorkUnit& unit : units) longest = std::max(longest, unit.cost);
  return longest;
}

double MatrixAlone(const DeterminantPlan& plan) {
  const PlannedWay& matrix = plan.matrix;
  if (matrix.way == DeterminantWay::kNonZero) return matrix.walk_cost;
  if (matrix.way == DeterminantWay::kDoubles || matrix.way == DeterminantWay::kWide) {
    return MatrixExpansionCost(matrix.way, plan.n, false).work;
  }
  return 0;
}

namespace {

// The units with whole batches only, the last of as many lanes as
// BatchLanes gives.
WorkUnits BatchedUnits(const DeterminantPlan& plan, bool chain_shared) {
  WorkUnits units;
  double matrix_cost = MatrixAlone(plan);
  if (chain_shared) {
    const ChainCost chain = MatrixExpansionCost(plan.matrix.way, plan.n, true);
    matrix_cost = chain.wait;
    units.shared = chain.work - chain.wait;
  }
  std::uint32_t counts[5] = {};
  for (const PlannedWay& minor : plan.minors) ++counts[static_cast<int>(minor.way)];
  const auto count = [&](DeterminantWay way) { return counts[static_cast<int>(way)]; };
  const std::uint32_t doubles = count(DeterminantWay::kDoubles), wide = count(DeterminantWay::kWide);
  units.units.reserve(std::size_t{2} + count(DeterminantWay::kNonZero) + wide + doubles / kLanes + 1);
  units.units.push_back({UnitKind::kMatrix, 0, matrix_cost});
  if (count(DeterminantWay::kExact) > 0) units.units.push_back({UnitKind::kExactMinors, 0, 0});
  for (std::uint32_t e = 0, walked = 0; walked < count(DeterminantWay::kNonZero); ++e) {
    if (plan.minors[e].way == DeterminantWay::kNonZero) {
      units.units.push_back({UnitKind::kWalked, walked++, plan.minors[e].walk_cost});
    }
  }
  // Past 170 rows a count of terms is infinite: only minors that expand
  // them may take it.
  const std::uint32_t m = plan.n > 0 ? plan.n - 1 : 0;
  for (std::uint32_t k = 0; k < wide; ++k) {
    units.units.push_back({UnitKind::kWide, k, MinorExpansionCost(DeterminantWay::kWide, m)});
  }
  // A batch costs the same whether its lanes are full or not.
  for (std::uint32_t first = 0, batch = 0; first < doubles; first += kLanes, ++batch) {
    const std::uint32_t lanes = BatchLanes(std::min<std::uint32_t>(kLanes, doubles - first));
    units.units.push_back({UnitKind::kBatch, batch, ExpansionTerms(m) * BatchTermCost(lanes)});
  }
  return units;
}

// The minors of the batch at the end of `units` as chains of their own,
// after the units left.
WorkUnits ChainLastBatch(WorkUnits units, std::uint32_t doubles, std::uint32_t m) {
  const std::uint32_t first = units.units.back().index * kLanes;
  units.units.pop_back();
  for (std::uint32_t e = first; e < std::min(first + kLanes, doubles); ++e) {
    units.units.push_back({UnitKind::kChainedMinor, e, ChainedMinorCost(m)});
  }
  return units;
}

}  // namespace

bool UnitsDependOnThreads(const DeterminantPlan& plan) {
  return SharesChain(plan.matrix.way, plan.n, 2) || (plan.n > 0 && MayChainMinor(plan.n - 1));
}

WorkUnits UnitsOf(const DeterminantPlan& plan, unsigned threads) {
  WorkUnits units = BatchedUnits(plan, SharesChain(plan.matrix.way, plan.n, threads));
  const std::uint32_t m = plan.n > 0 ? plan.n - 1 : 0;
  if (!MayChainMinor(m)) return units;
  const auto doubles =
      static_cast<std::uint32_t>(std::count_if(plan.minors.begin(), plan.minors.end(), [](const PlannedWay& minor) {
        return minor.way == DeterminantWay::kDoubles;
      }));
  // From the last batch back, each batch whose minors as chains end the
  // work sooner, and no further.
  std::size_t batched = units.units.size();
  double makespan = SimulatedMakespan(units, threads);
  while (batched > 0 && units.units[batched - 1].kind == UnitKind::kBatch) {
    WorkUnits batches(units);
    batches.units.resize(batched);
    WorkUnits chained = ChainLastBatch(batches, doubles, m);
    chained.units.insert(chained.units.end(), units.units.begin() + static_cast<std::ptrdiff_t>(batched),
                         units.units.end());
    // As soon, the one of less work.
    const double shorter = SimulatedMakespan(chained, threads);
    if (shorter > makespan || (shorter == makespan && chained.Total() >= units.Total())) break;
    makespan = shorter;
    units = std::move(chained);
    --batched;
  }
  return units;
}

double SimulatedMakespan(const WorkUnits& units, unsigned processors) {
  if (processors <= 1) return units.Total();
  // A shared chain keeps the processor that adds it from the start to its
  // end, making blocks as it waits; the other units go in order to the
  // processor free first.
  const bool shared = units.shared > 0 && !units.units.empty();
  std::priority_queue<double, std::vector<double>, std::greater<>> free_at;
  for (unsigned p = shared ? 1 : 0; p < processors; ++p) free_at.push(0);
  for (std::size_t u = shared ? 1 : 0; u < units.units.size(); ++u) {
    const double start = free_at.top();
    free_at.pop();
    free_at.push(start + units.units[u].cost);
  }
  std::vector<double> ends;
  while (!free_at.empty()) {
    ends.push_back(free_at.top());
    free_at.pop();
  }
  if (!shared) return ends.back();
  // Each other processor helps make the chain's blocks once no unit is
  // left for it: the chain ends once all its work is made, no sooner than
  // its own wait.
  double left = units.shared + units.units.front().cost, time = 0;
  for (std::size_t k = 0; k <= ends.size() && left > 0; ++k) {
    const double makers = static_cast<double>(k + 1);
    const double until = k < ends.size() ? ends[k] : time + left / makers;
    const double made = std::min(left, (until - time) * makers);
    time += made / makers;
    left -= made;
  }
  return std::max({time, ends.back(), units.units.front().cost});
}

}  // namespace matrix
