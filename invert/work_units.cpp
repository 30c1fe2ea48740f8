#include "invert/work_units.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "invert/determinant_costs.h"
#include "invert/expansion/lane_pieces.h"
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

// The pieces of `batch` after `units`.
void AppendPieces(WorkUnits& units, const WorkUnit& batch, std::uint32_t doubles, std::uint32_t m) {
  const double cost = PieceCost(BatchLanes(std::min<std::uint32_t>(kLanes, doubles - batch.index * kLanes)));
  const auto pieces = static_cast<std::uint32_t>(PiecesOf(m));
  units.units.reserve(units.units.size() + pieces);
  for (std::uint32_t piece = 0; piece < pieces; ++piece) {
    units.units.push_back({UnitKind::kPiece, batch.index, cost, piece});
  }
}

// The units of `units` from `first` on after those of `head`.
WorkUnits Followed(WorkUnits head, const WorkUnits& units, std::size_t first) {
  head.units.insert(head.units.end(), units.units.begin() + static_cast<std::ptrdiff_t>(first), units.units.end());
  return head;
}

// Hands `count` units of `cost` each, in order, to the processor free
// first, `free` when each is, a heap (std::greater) before and after. The units start at the `count` earliest of every
// processor's starts f, f + cost, f + 2 cost, ...; all but the last few are
// found at once, by halving the time before which they start, so that the
// thousands of pieces of a batch take no longer to weigh than the batch.
void HandOut(std::vector<double>& free, std::size_t count, double cost) {
  if (count > free.size() && cost > 0) {
    const auto starting_before = [&free, cost](double time) {
      std::size_t starts = 0;
      for (const double f : free) {
        if (f < time) starts += static_cast<std::size_t>(std::ceil((time - f) / cost));
      }
      return starts;
    };
    double low = *std::min_element(free.begin(), free.end());
    double high = low + static_cast<double>(count) * cost;
    for (int halving = 0; halving < 64; ++halving) {
      const double middle = low + (high - low) / 2;
      (starting_before(middle) < count ? low : high) = middle;
    }
    count -= starting_before(low);
    for (double& f : free) {
      if (f < low) f += std::ceil((low - f) / cost) * cost;
    }
    std::make_heap(free.begin(), free.end(), std::greater<>());
  }
  for (; count > 0; --count) {
    std::pop_heap(free.begin(), free.end(), std::greater<>());
    free.back() += cost;
    std::push_heap(free.begin(), free.end(), std::greater<>());
  }
}

}  // namespace

bool UnitsDependOnThreads(const DeterminantPlan& plan) {
  const std::uint32_t m = plan.n > 0 ? plan.n - 1 : 0;
  return SharesChain(plan.matrix.way, plan.n, 2) || MayChainMinor(m) || MayPieceBatch(m);
}

WorkUnits UnitsOf(const DeterminantPlan& plan, unsigned threads) {
  WorkUnits units = BatchedUnits(plan, SharesChain(plan.matrix.way, plan.n, threads));
  const std::uint32_t m = plan.n > 0 ? plan.n - 1 : 0;
  if (!MayChainMinor(m) && !MayPieceBatch(m)) return units;
  const auto doubles =
      static_cast<std::uint32_t>(std::count_if(plan.minors.begin(), plan.minors.end(), [](const PlannedWay& minor) {
        return minor.way == DeterminantWay::kDoubles;
      }));
  double makespan = SimulatedMakespan(units, threads);
  // As soon, the one of less work.
  const auto sooner = [&makespan, &units, threads](WorkUnits other) {
    const double time = SimulatedMakespan(other, threads);
    if (time > makespan || (time == makespan && other.Total() >= units.Total())) return false;
    makespan = time;
    units = std::move(other);
    return true;
  };
  // From the last batch back, each batch whose minors as chains end the
  // work sooner, and no further.
  std::size_t batched = units.units.size();
  while (MayChainMinor(m) && batched > 0 && units.units[batched - 1].kind == UnitKind::kBatch) {
    WorkUnits batches(units);
    batches.units.resize(batched);
    if (!sooner(Followed(ChainLastBatch(batches, doubles, m), units, batched))) break;
    --batched;
  }
  if (!MayPieceBatch(m)) return units;
  // Then the last k batches left in pieces, after the rest, for the k that
  // ends soonest: one batch split alone seldom ends sooner, as the others
  // still end a batch's time after they start.
  std::size_t first_batch = batched;
  while (first_batch > 0 && units.units[first_batch - 1].kind == UnitKind::kBatch) --first_batch;
  const WorkUnits chosen = units;
  const auto at = [&chosen](std::size_t k) { return chosen.units.begin() + static_cast<std::ptrdiff_t>(k); };
  for (std::size_t k = 1; k <= batched - first_batch; ++k) {
    WorkUnits pieced;
    pieced.shared = chosen.shared;
    pieced.units.assign(at(0), at(batched - k));
    pieced.units.insert(pieced.units.end(), at(batched), chosen.units.end());
    for (std::size_t b = batched - k; b < batched; ++b) AppendPieces(pieced, chosen.units[b], doubles, m);
    sooner(std::move(pieced));
  }
  return units;
}

double SimulatedMakespan(const WorkUnits& units, unsigned processors) {
  if (processors <= 1) return units.Total();
  // A shared chain keeps the processor that adds it from the start to its
  // end, making blocks as it waits; the other units go in order to the
  // processor free first.
  const bool shared = units.shared > 0 && !units.units.empty();
  std::vector<double> ends(shared ? processors - 1 : processors, 0.0);
  for (std::size_t u = shared ? 1 : 0, next = u; u < units.units.size(); u = next) {
    while (next < units.units.size() && units.units[next].cost == units.units[u].cost) ++next;
    HandOut(ends, next - u, units.units[u].cost);
  }
  std::sort(ends.begin(), ends.end());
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
