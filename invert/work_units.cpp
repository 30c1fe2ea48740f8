#include "invert/work_units.h"

#include <algorithm>
#include <functional>
#include <queue>

#include "invert/determinant_costs.h"
#include "invert/expansion/lane_vectors.h"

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

WorkUnits UnitsOf(const DeterminantPlan& plan, bool chain_shared) {
  WorkUnits units;
  double matrix_cost = MatrixAlone(plan);
  if (chain_shared) {
    const ChainCost chain = MatrixExpansionCost(plan.matrix.way, plan.n, true);
    matrix_cost = chain.wait;
    units.shared = chain.work - chain.wait;
  }
  units.units.push_back({UnitKind::kMatrix, 0, matrix_cost});
  std::uint32_t exact = 0, walked = 0, wide = 0, doubles = 0;
  for (const PlannedWay& minor : plan.minors) {
    exact += minor.way == DeterminantWay::kExact ? 1 : 0;
    doubles += minor.way == DeterminantWay::kDoubles ? 1 : 0;
  }
  if (exact > 0) units.units.push_back({UnitKind::kExactMinors, 0, 0});
  for (const PlannedWay& minor : plan.minors) {
    if (minor.way == DeterminantWay::kNonZero) units.units.push_back({UnitKind::kWalked, walked++, minor.walk_cost});
  }
  // Past 170 rows a count of terms is infinite: only minors that expand
  // them may take it.
  const std::uint32_t m = plan.n > 0 ? plan.n - 1 : 0;
  for (const PlannedWay& minor : plan.minors) {
    if (minor.way == DeterminantWay::kWide) {
      units.units.push_back({UnitKind::kWide, wide++, MinorExpansionCost(DeterminantWay::kWide, m)});
    }
  }
  // A batch costs the same whether its lanes are full or not.
  const double lane = MinorExpansionCost(DeterminantWay::kDoubles, m);
  const std::uint32_t full = doubles / kLanes, left = doubles % kLanes;
  const bool chained = left > 0 && MayChainMinor(m) && left * ChainedMinorCost(m) < BatchLanes(left) * lane;
  for (std::uint32_t batch = 0; batch < full + (left > 0 && !chained ? 1 : 0); ++batch) {
    const double lanes = BatchLanes(std::min<std::uint32_t>(kLanes, doubles - batch * kLanes));
    units.units.push_back({UnitKind::kBatch, batch, lanes * lane});
  }
  for (std::uint32_t k = 0; chained && k < left; ++k) {
    units.units.push_back({UnitKind::kChainedMinor, full * kLanes + k, ChainedMinorCost(m)});
  }
  return units;
}

double SimulatedMakespan(const WorkUnits& units, unsigned processors) {
  processors = std::max(processors, 1u);
  std::priority_queue<double, std::vector<double>, std::greater<>> free_at;
  for (unsigned p = 0; p < processors; ++p) free_at.push(0);
  double chain_ends = 0;
  for (const WorkUnit& unit : units.units) {
    const double start = free_at.top();
    free_at.pop();
    free_at.push(start + unit.cost);
    if (unit.kind == UnitKind::kMatrix) chain_ends = start + unit.cost;
  }
  std::vector<double> ends;
  while (!free_at.empty()) {
    ends.push_back(free_at.top());
    free_at.pop();
  }
  // The shared blocks fill the idle time from the earliest end on: past the
  // first k ends, k processors make blocks, until the blocks are all made.
  double left = units.shared, time = ends.front();
  for (std::size_t k = 1; k <= ends.size() && left > 0; ++k) {
    const double until = k < ends.size() ? ends[k] : time + left / static_cast<double>(k);
    const double made = std::min(left, (until - time) * static_cast<double>(k));
    time += made / static_cast<double>(k);
    left -= made;
  }
  return std::max({time, ends.back(), chain_ends});
}

}  // namespace matrix
