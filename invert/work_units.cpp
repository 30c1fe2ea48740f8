#include "invert/work_units.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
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

// A list of units before it is made: its runs of like units in order,
// and a shared chain's work and wait, the chain's own unit not among the
// runs. A batch's thousands of pieces are one run.
struct Outline {
  struct Run {
    double cost;
    std::uint64_t count;
  };
  std::vector<Run> runs;
  double shared = 0;
  double wait = 0;

  void Add(double cost, std::uint64_t count) {
    if (!runs.empty() && runs.back().cost == cost) {
      runs.back().count += count;
    } else if (count > 0) {
      runs.push_back({cost, count});
    }
  }
  void Add(const std::vector<WorkUnit>& units, std::size_t first, std::size_t end) {
    for (std::size_t u = first; u < end; ++u) Add(units[u].cost, 1);
  }
  double Total() const {
    double total = shared + wait;
    for (const Run& run : runs) total += run.cost * static_cast<double>(run.count);
    return total;
  }
  double Makespan(unsigned processors) const;
};

// What SimulatedMakespan tells of the units outlined.
double Outline::Makespan(unsigned processors) const {
  if (processors <= 1) return Total();
  // A shared chain keeps the processor that adds it from the start to its
  // end, making blocks as it waits; the other units go in order to the
  // processor free first.
  const bool chain = shared > 0;
  std::vector<double> ends(chain ? processors - 1 : processors, 0.0);
  for (const Run& run : runs) HandOut(ends, run.count, run.cost);
  std::sort(ends.begin(), ends.end());
  if (!chain) return ends.back();
  // Each other processor helps make the chain's blocks once no unit is
  // left for it: the chain ends once all its work is made, no sooner than
  // its own wait.
  double left = shared + wait, time = 0;
  for (std::size_t k = 0; k <= ends.size() && left > 0; ++k) {
    const double makers = static_cast<double>(k + 1);
    const double until = k < ends.size() ? ends[k] : time + left / makers;
    const double made = std::min(left, (until - time) * makers);
    time += made / makers;
    left -= made;
  }
  return std::max({time, ends.back(), wait});
}

// The lanes of batch `batch` of `doubles` minors in doubles.
std::uint32_t LanesOf(std::uint32_t batch, std::uint32_t doubles) {
  return BatchLanes(std::min<std::uint32_t>(kLanes, doubles - batch * kLanes));
}

// How a list of units may be changed: the last k of the batches before
// `end` in pieces, after all the rest, and the matrix's own unit, its
// chain, in pieces too, first or after the whole units.
struct Change {
  std::size_t end = 0;
  std::size_t k = 0;
  bool matrix_in_pieces = false;
  bool matrix_after = false;
};

// The units of the matrix's own determinant in pieces: kLanes pieces a
// unit, the last of those left.
std::uint32_t MatrixPieceUnits(const DeterminantPlan& plan) {
  return static_cast<std::uint32_t>((PiecesOf(plan.n) + kLanes - 1) / kLanes);
}

double MatrixPiecesCost(const DeterminantPlan& plan, std::uint32_t unit) {
  const std::uint64_t first = std::uint64_t{unit} * kLanes;
  return static_cast<double>(std::min<std::uint64_t>(kLanes, PiecesOf(plan.n) - first)) * PieceCost(1);
}

// The outline of `units` so changed.
Outline ChangedOutline(const WorkUnits& units, const Change& change, const DeterminantPlan& plan,
                       std::uint32_t doubles) {
  Outline outline;
  const bool shared = units.shared > 0 && !change.matrix_in_pieces;
  if (shared) {
    outline.shared = units.shared;
    outline.wait = units.units.front().cost;
  }
  const auto matrix_pieces = [&] {
    const std::uint32_t count = MatrixPieceUnits(plan);
    outline.Add(MatrixPiecesCost(plan, 0), count - 1);
    outline.Add(MatrixPiecesCost(plan, count - 1), 1);
  };
  if (change.matrix_in_pieces && !change.matrix_after) matrix_pieces();
  outline.Add(units.units, shared || change.matrix_in_pieces ? 1 : 0, change.end - change.k);
  outline.Add(units.units, change.end, units.units.size());
  if (change.matrix_in_pieces && change.matrix_after) matrix_pieces();
  for (std::size_t b = change.end - change.k; b < change.end; ++b) {
    outline.Add(PieceCost(LanesOf(units.units[b].index, doubles)), PiecesOf(plan.n - 1));
  }
  return outline;
}

// The same, made.
WorkUnits ChangedUnits(const WorkUnits& units, const Change& change, const DeterminantPlan& plan,
                       std::uint32_t doubles) {
  const auto at = [&units](std::size_t u) { return units.units.begin() + static_cast<std::ptrdiff_t>(u); };
  WorkUnits changed;
  changed.shared = change.matrix_in_pieces ? 0 : units.shared;
  const auto matrix_pieces = [&] {
    for (std::uint32_t unit = 0; unit < MatrixPieceUnits(plan); ++unit) {
      changed.units.push_back({UnitKind::kMatrixPiece, 0, MatrixPiecesCost(plan, unit), unit});
    }
  };
  if (change.matrix_in_pieces && !change.matrix_after) matrix_pieces();
  changed.units.insert(changed.units.end(), at(change.matrix_in_pieces ? 1 : 0), at(change.end - change.k));
  changed.units.insert(changed.units.end(), at(change.end), units.units.end());
  if (change.matrix_in_pieces && change.matrix_after) matrix_pieces();
  const auto pieces = static_cast<std::uint32_t>(PiecesOf(plan.n - 1));
  for (std::size_t b = change.end - change.k; b < change.end; ++b) {
    const std::uint32_t batch = units.units[b].index;
    const double cost = PieceCost(LanesOf(batch, doubles));
    for (std::uint32_t piece = 0; piece < pieces; ++piece) {
      changed.units.push_back({UnitKind::kPiece, batch, cost, piece});
    }
  }
  return changed;
}

}  // namespace

bool UnitsDependOnThreads(const DeterminantPlan& plan) {
  const std::uint32_t m = plan.n > 0 ? plan.n - 1 : 0;
  return SharesChain(plan.matrix.way, plan.n, 2) || MayChainMinor(m) || MayPiece(m) || MayPiece(plan.n);
}

WorkUnits UnitsOf(const DeterminantPlan& plan, unsigned threads, bool spread) {
  WorkUnits units = BatchedUnits(plan, SharesChain(plan.matrix.way, plan.n, threads));
  const std::uint32_t m = plan.n > 0 ? plan.n - 1 : 0;
  if (!MayChainMinor(m) && !MayPiece(m) && !MayPiece(plan.n)) return units;
  const auto doubles =
      static_cast<std::uint32_t>(std::count_if(plan.minors.begin(), plan.minors.end(), [](const PlannedWay& minor) {
        return minor.way == DeterminantWay::kDoubles;
      }));
  // From the last batch back, each batch whose minors as chains end the
  // work sooner, and no further; as soon, the one of less work.
  const WorkUnits batched = units;
  std::size_t whole = units.units.size();
  double makespan = SimulatedMakespan(units, threads);
  while (MayChainMinor(m) && whole > 0 && units.units[whole - 1].kind == UnitKind::kBatch) {
    WorkUnits batches(units);
    batches.units.resize(whole);
    WorkUnits chained = Followed(ChainLastBatch(batches, doubles, m), units, whole);
    const double time = SimulatedMakespan(chained, threads);
    if (time > makespan || (time == makespan && chained.Total() >= units.Total())) break;
    makespan = time;
    units = std::move(chained);
    --whole;
  }
  // Then the last k batches in pieces, after the rest, for the k that ends
  // soonest, from the batches with or without chains, and the matrix's own
  // determinant in pieces too, kLanes of them at once, before the whole
  // units or after them, where that ends sooner: one batch split alone
  // seldom ends sooner, as the
  // others still end a batch's time after they start, and on enough
  // processors the matrix's chain, however shared, is the longest wait.
  // Weighed by their outlines, and made once chosen.
  const bool matrix_may = plan.matrix.way == DeterminantWay::kDoubles && MayPiece(plan.n);
  const bool matrix_must = matrix_may && spread;
  if (matrix_must) makespan = std::numeric_limits<double>::infinity();
  const WorkUnits* best_from = nullptr;
  Change best;
  double best_work = units.Total();
  for (const WorkUnits* from : {&batched, static_cast<const WorkUnits*>(&units)}) {
    const std::size_t end = from == &units ? whole : from->units.size();
    for (std::size_t k = 0; k <= end && (k == 0 || from->units[end - k].kind == UnitKind::kBatch); ++k) {
      if (k > 0 && !MayPiece(m)) break;
      for (const Change change :
           {Change{end, k, false, false}, Change{end, k, true, false}, Change{end, k, true, true}}) {
        const bool matrix_in_pieces = change.matrix_in_pieces;
        if ((k == 0 && !matrix_in_pieces) || (matrix_in_pieces && !matrix_may) || (matrix_must && !matrix_in_pieces))
          continue;
        const Outline outline = ChangedOutline(*from, change, plan, doubles);
        const double time = outline.Makespan(threads);
        if (time < makespan || (time == makespan && outline.Total() < best_work)) {
          makespan = time;
          best_work = outline.Total();
          best_from = from;
          best = change;
        }
      }
    }
  }
  if (best_from != nullptr) units = ChangedUnits(*best_from, best, plan, doubles);
  return units;
}

double SimulatedMakespan(const WorkUnits& units, unsigned processors) {
  Outline outline;
  const bool shared = units.shared > 0 && !units.units.empty();
  if (shared) {
    outline.shared = units.shared;
    outline.wait = units.units.front().cost;
  }
  outline.Add(units.units, shared ? 1 : 0, units.units.size());
  return outline.Makespan(processors);
}

}  // namespace matrix
