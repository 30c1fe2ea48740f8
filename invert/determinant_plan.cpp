#include "invert/determinant_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/parallel_tasks.h"
#include "engine/term_bounds.h"
#include "invert/chain/blocked_chain.h"
#include "invert/determinant_costs.h"
#include "invert/exact/exact_determinant.h"
#include "invert/exact/permanent_bound.h"
#include "invert/expansion/double_range.h"
#include "invert/expansion/permutation_expansion.h"
#include "invert/nonzero/nonzero_walk.h"

namespace matrix {

namespace {

// Below this many nanoseconds of expansion a walk saves too little to pay
// for looking.
constexpr double kSmallestWalkedCost = 20000;
// The share of the expansion's time that counting a walk may take, and the
// most steps it takes. Where the walk's terms are bounded far below the
// expansion's, a count that would take more is not needed to choose the
// walk.
constexpr double kCountingShare = 0.02;
constexpr double kMostCountSteps = 1e5;
constexpr double kFarBelow = 1e-3;
// The random paths that estimate a walk without a map.
constexpr unsigned kWalkProbes = 64;

// What a look at the walk over a determinant's non-zero terms found:
// whether to take it, and the way: kZero where there are none, or kNonZero
// with the walk's cost and whether its map is drawn; and the steps drawing
// the map took (kMostCountSteps where it stopped short).
struct WalkChoice {
  bool taken = false;
  PlannedWay planned{DeterminantWay::kNonZero};
  double count_steps = kMostCountSteps;
};

// The walk over the non-zero terms of the matrix of `pattern`, whose
// entries are finite and not all non-zero, taken where it costs less than
// `dense` nanoseconds, the time the expansion of all its terms takes, by
// its proven bound or along its map. The map is drawn in at most
// `most_steps`, and not at all, unless `map_sure_walks`, where the walk is
// sure to cost far less than the expansion; where it cannot be drawn, the
// walk decides each column on its way. Not taken where even the walk's
// bound is not below the expansion.
WalkChoice ChooseWalkOf(const NonZeroPattern& pattern, double dense, double most_steps, bool map_sure_walks) {
  WalkChoice choice;
  const std::uint32_t n = pattern.n;
  // Bregman's bound: a 0/1 matrix with r_k ones in row k has at most the
  // product of (r_k!)^(1/r_k) permutations through them, so the walk has at
  // most that many terms. A row or a column of zeros leaves none.
  double log_terms = 0;
  bool empty_line = false;
  for (std::uint32_t r = 0; r < n; ++r) {
    const std::uint32_t nonzero = pattern.starts[r + 1] - pattern.starts[r];
    empty_line = empty_line || nonzero == 0 || pattern.row_starts[r + 1] == pattern.row_starts[r];
    // log(nonzero!) summed here: lgamma would write the global signgam,
    // which the minors' plans, side by side on threads, would race on.
    double log_factorial = 0;
    for (std::uint32_t k = 2; k <= nonzero; ++k) log_factorial += std::log(static_cast<double>(k));
    if (nonzero > 0) log_terms += log_factorial / nonzero;
  }
  if (empty_line) return {true, {DeterminantWay::kZero}};
  const double bound = std::exp(log_terms);
  if (bound * kCostPerWalkedPrefix >= dense) return choice;
  const bool sure = bound * kCostPerWalkedPrefix < kFarBelow * dense;
  const WalkMap map = (sure && !map_sure_walks) || n > kLargestMappedRows
                          ? WalkMap{}
                          : MapWalk(pattern, std::min(kCountingShare * dense / kCostPerCountStep, most_steps));
  if (!map.complete) {
    // The bound may lie far above the walk's real work: the work planned,
    // which the schedule and the progress read, is an estimate, at most the
    // bound.
    choice.taken = true;
    choice.planned.walk_cost = std::min(bound, EstimateWalkedPrefixes(pattern, kWalkProbes)) * kCostPerWalkedPrefix;
    return choice;
  }
  choice.count_steps = map.steps;
  if (map.terms == 0) {
    choice.taken = true;
    choice.planned.way = DeterminantWay::kZero;
    return choice;
  }
  // The map is drawn again where the walk takes it, which pays where the
  // walk along it costs more than drawing it; else the walk decides on its
  // way, passing about as many dead ends as the map had sets.
  const double drawing = map.steps * kCostPerCountStep;
  choice.planned.mapped = drawing < WalkCost(map);
  choice.planned.walk_cost = WalkCost(map) + (choice.planned.mapped ? drawing : map.steps * kCostPerWalkedPrefix);
  choice.taken = choice.planned.walk_cost < dense;
  return choice;
}

// The same for the n x n matrix `entries`, not taken where an entry is not
// finite or none is zero.
WalkChoice ChooseWalk(const double* entries, std::uint32_t n, double dense, double most_steps, bool map_sure_walks) {
  if (dense < kSmallestWalkedCost) return {};
  bool any_zero = false;
  for (std::size_t k = 0; k < std::size_t{n} * n; ++k) {
    if (!IsFinite(entries[k])) return {};
    any_zero = any_zero || entries[k] == 0;
  }
  if (!any_zero) return {};
  return ChooseWalkOf(FindPattern(entries, n), dense, most_steps, map_sure_walks);
}

// What every minor's plan shares: which ways are worth a look.
struct MinorChoices {
  // Whether a minor may be exact at all.
  bool exact = false;
  // Whether the whole matrix is in the double range as it is, and so every
  // minor: then none needs a look of its own.
  bool all_in_range = false;
  // Whether a minor may be walked, the steps drawing its map may take, and
  // whether it is drawn where the walk is sure.
  bool walk = false;
  double count_steps = 0;
  bool map_sure_walks = false;
  // Where it may: the non-zero entries in each row and in each column of
  // the matrix.
  std::vector<std::uint32_t> row_nonzeros;
  std::vector<std::uint32_t> column_nonzeros;
  // bounds[i] holds for every minor without column i of the matrix: their
  // rows are its other columns, in order, each less one entry. Empty where
  // minors are too small to leave the range.
  std::vector<TermBounds> bounds;
};

// The bounds of the minors without column i, for each i, from the columns'
// exponents: one pass over the entries.
std::vector<TermBounds> BoundMinors(const DeterminantPlan& plan) {
  const std::uint32_t n = plan.n;
  if (n - 1 <= kRowsAlwaysInRange) return {};
  std::vector<ExponentRange> columns(n);
  for (std::size_t k = 0; k < plan.entries.size(); ++k) columns[k % n].Include(plan.entries[k]);
  std::vector<TermBounds> bounds(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    TermBounder bounder(n - 1);
    for (std::uint32_t k = 0; k < n; ++k) {
      if (k != i) bounder.AddRow(columns[k]);
    }
    bounds[i] = bounder.Bounds();
  }
  return bounds;
}

// Whether the minor for entry e of a walked matrix has a row or a column
// of zeros: the matrix without row j and column i has a row whose
// non-zeros are all in column i, or a column whose are all in row j. All
// its terms are then zeros, which leave +0 as it is.
bool EmptyLine(const DeterminantPlan& plan, const MinorChoices& choices, std::uint32_t e) {
  const std::uint32_t n = plan.n, i = e / n, j = e % n;
  for (std::uint32_t k = 0; k < n; ++k) {
    const bool at_i = plan.entries[std::size_t{k} * n + i] != 0, at_j = plan.entries[std::size_t{j} * n + k] != 0;
    if (k != j && choices.row_nonzeros[k] == (at_i ? 1u : 0u)) return true;
    if (k != i && choices.column_nonzeros[k] == (at_j ? 1u : 0u)) return true;
  }
  return false;
}

// A minor's way: +0 where every term vanishes. Where the matrix's expansion
// rounds nowhere, so does that of every minor at a non-zero entry under the
// matrix's own form, where its terms stay in range: its permanent is at
// most the matrix's, the others in its column adding to it. A minor at a
// zero entry is looked at under that form, then under its own, unless the
// minors are planned from the matrix's non-zero entries. A minor not
// exact is in doubles where a scaling brings it into their range, else in
// the wide type; and where the matrix has zeros, it may be walked.
// `minor` and `scaled` are room for a minor.
PlannedWay PlanMinor(const DeterminantPlan& plan, const MinorChoices& choices, std::uint32_t e,
                     std::vector<double>& minor, std::vector<double>& scaled) {
  const std::uint32_t n = plan.n, m = n - 1, i = e / n, j = e % n;
  const TermBounds bounds = choices.bounds.empty() ? TermBounds{} : choices.bounds[i];
  if (bounds.terms_vanish) return {DeterminantWay::kZero};
  if (plan.matrix.way == DeterminantWay::kExact && bounds.as_if_unbounded &&
      (plan.entries[std::size_t{j} * n + i] != 0 ||
       (!plan.nonzero_minors && MinorPermanentWithinDouble(plan.form, j, i)))) {
    return {DeterminantWay::kExact, MinorShift(plan.form, j, i)};
  }
  if (choices.walk && EmptyLine(plan, choices, e)) return {DeterminantWay::kZero};
  if (plan.nonzero_minors) {
    // No expansion of so many rows ends: the walk is taken wherever its
    // bound is finite.
    const WalkChoice walk =
        ChooseWalkOf(MinorOfNonZeros(plan, e).pattern, std::numeric_limits<double>::infinity(), 0, false);
    if (!walk.taken) return {DeterminantWay::kWide};
    PlannedWay planned = walk.planned;
    if (planned.way == DeterminantWay::kNonZero) planned.walk_cost += NonZeroMinorSetUp(plan);
    return planned;
  }
  LayMinor(plan, e, minor.data(), 1);
  IntegerForm form;
  const PermanentSize exactness = choices.exact ? FindExactForm(minor.data(), m, form) : PermanentSize::kUnproven;
  if (exactness == PermanentSize::kZero) return {DeterminantWay::kZero};
  if (exactness == PermanentSize::kWithinDouble) return {DeterminantWay::kExact, form.shift};
  std::int64_t shift = 0;
  PlannedWay planned;
  planned.way = choices.all_in_range || ScaleIntoDoubleRange(minor.data(), m, 1, scaled.data(), shift)
                    ? DeterminantWay::kDoubles
                    : DeterminantWay::kWide;
  if (choices.walk) {
    const double dense = MinorExpansionCost(planned.way, m);
    const WalkChoice walk = ChooseWalk(minor.data(), m, dense, choices.count_steps, choices.map_sure_walks);
    if (walk.taken) planned = walk.planned;
  }
  return planned;
}

// The minors a planning task takes, at most.
constexpr std::uint32_t kMinorsPerPlanningTask = 16;

// Which ways the minors of `plan`, a matrix with an inverse, are worth a
// look for; past the rows a map takes, the matrix's pattern for minors
// made from its non-zero entries.
MinorChoices ChooseForMinors(DeterminantPlan& plan) {
  const std::uint32_t n = plan.n, m = n - 1;
  MinorChoices choices;
  choices.bounds = BoundMinors(plan);
  choices.exact = plan.matrix.way == DeterminantWay::kExact || !NoMinorWithinDouble(plan.entries.data(), n);
  choices.all_in_range = InDoubleRangeAsItIs(plan.entries.data(), plan.entries.size(), m);
  // Drawing a minor's map takes about as long as drawing the matrix's:
  // where that took long, no minor's is drawn. Walking a minor takes about
  // as long as walking the matrix: where the map did not pay for the
  // matrix, a minor sure to be walked is walked without one.
  choices.walk = plan.matrix.way == DeterminantWay::kNonZero ||
                 std::find(plan.entries.begin(), plan.entries.end(), 0.0) != plan.entries.end();
  choices.count_steps =
      plan.count_steps >= kMostCountSteps ? 0 : std::min(4 * plan.count_steps + 1000, kMostCountSteps);
  choices.map_sure_walks = plan.matrix.mapped;
  if (!choices.walk) return choices;
  plan.nonzero_minors = m > kLargestMappedRows &&
                        std::all_of(plan.entries.begin(), plan.entries.end(), [](double x) { return IsFinite(x); });
  if (plan.nonzero_minors) {
    plan.pattern = FindPattern(plan.entries.data(), n);
    for (std::uint32_t c = 0; c < n; ++c) {
      for (std::uint32_t s = plan.pattern.row_starts[c]; s < plan.pattern.row_starts[c + 1]; ++s) {
        plan.column_values.push_back(plan.entries[std::size_t{plan.pattern.rows[s]} * n + c]);
      }
    }
  }
  choices.row_nonzeros.assign(n, 0);
  choices.column_nonzeros.assign(n, 0);
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) {
      if (plan.entries[std::size_t{r} * n + c] == 0) continue;
      ++choices.row_nonzeros[r];
      ++choices.column_nonzeros[c];
    }
  }
  return choices;
}

// What planning the minors costs, in nanoseconds: counting a minor's walk
// takes about as many steps as the matrix's, and a minor that may be exact
// may need its permanent counted. A minor made from the matrix's non-zero
// entries is looked at in time of those and of its rows.
double PlanningCost(const DeterminantPlan& plan, const MinorChoices& choices) {
  const std::uint32_t m = plan.n - 1;
  const double counting = choices.walk ? std::min(plan.count_steps, choices.count_steps) * kCostPerCountStep : 0;
  const double exact = choices.exact && !plan.nonzero_minors ? PermanentCountCost(m) : 0;
  const double entries =
      plan.nonzero_minors ? static_cast<double>(plan.pattern.columns.size() + m) : static_cast<double>(m) * m;
  return static_cast<double>(plan.n) * plan.n * (entries * kCostPerMinorEntryPlanned + counting + exact);
}

}  // namespace

DeterminantPlan PlanDeterminant(const Matrix& m) {
  DeterminantPlan plan;
  const std::uint32_t n = plan.n = m.Count();
  plan.entries.resize(std::size_t{n} * n);
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) plan.entries[std::size_t{r} * n + c] = m.At(r).At(c);
  }
  if (n > kRowsAlwaysInRange && BoundMatrixTerms(plan.entries.data(), n).terms_vanish) {
    plan.matrix.way = DeterminantWay::kZero;
    return plan;
  }
  if (FindExactForm(plan.entries.data(), n, plan.form) != PermanentSize::kUnproven) {
    plan.matrix.way = DeterminantWay::kExact;
    plan.exact = ExactDeterminant(plan.form);
    return plan;
  }
  plan.scaled.resize(plan.entries.size());
  if (ScaleIntoDoubleRange(plan.entries.data(), n, 1, plan.scaled.data(), plan.shift)) {
    plan.matrix.way = DeterminantWay::kDoubles;
  } else {
    plan.scaled.clear();
  }
  // A walk on one thread against the wait for the chain, on as many
  // threads as the process may use.
  const double dense =
      MatrixExpansionCost(plan.matrix.way, n, SharesChain(plan.matrix.way, n, UsableProcessors())).wait;
  const WalkChoice walk = ChooseWalk(plan.entries.data(), n, dense, kMostCountSteps, true);
  if (walk.taken) {
    plan.matrix = walk.planned;
    plan.count_steps = walk.count_steps;
  }
  return plan;
}

DeterminantPlan PlanInverse(const Matrix& a, WorkProgress* progress) {
  DeterminantPlan plan = PlanDeterminant(a);
  if ((plan.matrix.way == DeterminantWay::kExact && plan.exact.IsZero()) || plan.matrix.way == DeterminantWay::kZero)
    return plan;
  const MinorChoices choices = ChooseForMinors(plan);
  plan.minors.resize(plan.entries.size());
  // Where no minor is looked at on its own, all are in doubles at once: in
  // double's range, their terms are in the wide type's too.
  if (!choices.exact && choices.all_in_range && !choices.walk) {
    for (PlannedWay& minor : plan.minors) minor.way = DeterminantWay::kDoubles;
    return plan;
  }
  const std::uint32_t m = plan.n - 1, count = plan.n * plan.n;
  const std::uint32_t tasks = (count + kMinorsPerPlanningTask - 1) / kMinorsPerPlanningTask;
  const double cost = PlanningCost(plan, choices);
  const unsigned threads = ThreadsWorthStarting(cost, UsableProcessors());
  if (progress != nullptr) progress->Plan(cost, 0, threads);
  const std::size_t room = plan.nonzero_minors ? 0 : std::size_t{m} * m;
  RunTasks(tasks, threads, [&](std::uint32_t task) {
    std::vector<double> minor(room), scaled(room);
    const std::uint32_t first = task * kMinorsPerPlanningTask;
    for (std::uint32_t e = first; e < std::min(first + kMinorsPerPlanningTask, count); ++e) {
      plan.minors[e] = PlanMinor(plan, choices, e, minor, scaled);
    }
    if (progress != nullptr) progress->Add(cost / tasks);
  });
  return plan;
}

NonZeroMinor MinorOfNonZeros(const DeterminantPlan& plan, std::uint32_t e) {
  const std::uint32_t n = plan.n, i = e / n, j = e % n, m = n - 1;
  const NonZeroPattern& pattern = plan.pattern;
  std::vector<std::uint32_t> starts, columns;
  std::vector<double> values;
  starts.reserve(std::size_t{m} + 1);
  columns.reserve(pattern.rows.size());
  values.reserve(pattern.rows.size());
  for (std::uint32_t r = 0; r < m; ++r) {
    starts.push_back(static_cast<std::uint32_t>(columns.size()));
    const std::uint32_t k = r < i ? r : r + 1;
    for (std::uint32_t s = pattern.row_starts[k]; s < pattern.row_starts[k + 1]; ++s) {
      const std::uint32_t l = pattern.rows[s];
      if (l == j) continue;
      columns.push_back(l < j ? l : l - 1);
      values.push_back(plan.column_values[s]);
    }
  }
  starts.push_back(static_cast<std::uint32_t>(columns.size()));
  return {PatternOfRows(m, std::move(starts), std::move(columns)), std::move(values)};
}

void LayMinor(const DeterminantPlan& plan, std::uint32_t e, double* out, std::size_t stride) {
  const std::uint32_t n = plan.n, i = e / n, j = e % n, m = n - 1;
  for (std::uint32_t r = 0; r < m; ++r) {
    const std::uint32_t k = r < i ? r : r + 1;
    for (std::uint32_t c = 0; c < m; ++c) {
      const std::uint32_t l = c < j ? c : c + 1;
      out[(std::size_t{r} * m + c) * stride] = plan.entries[std::size_t{l} * n + k];
    }
  }
}

}  // namespace matrix
