#include "invert/determinant_schedule.h"

#include "engine/parallel_tasks.h"
#include "invert/determinant_costs.h"
#include "invert/expansion/lane_vectors.h"

namespace matrix {

namespace {

// What the minors cost on one processor.
double MinorsWork(const DeterminantPlan& plan) {
  std::size_t in_doubles = 0, in_wide = 0;
  double walked = 0;
  for (const PlannedWay& minor : plan.minors) {
    if (minor.way == DeterminantWay::kDoubles) ++in_doubles;
    if (minor.way == DeterminantWay::kWide) ++in_wide;
    walked += minor.walk_cost;
  }
  // Minors in doubles go kLanes to a batch, and a batch costs the same
  // whether its lanes are full or not; the last may be narrower. Past 170
  // rows a count of terms is infinite: only minors that expand them may
  // take it.
  const std::size_t left = in_doubles % kLanes;
  const std::size_t lanes = in_doubles - left + (left == 0 ? 0 : BatchLanes(left));
  const std::uint32_t m = plan.n > 0 ? plan.n - 1 : 0;
  double work = walked;
  if (lanes > 0) work += static_cast<double>(lanes) * MinorExpansionCost(DeterminantWay::kDoubles, m);
  if (in_wide > 0) work += static_cast<double>(in_wide) * MinorExpansionCost(DeterminantWay::kWide, m);
  return work;
}

// What the matrix's own determinant costs, its chain shared or not.
double MatrixWork(const DeterminantPlan& plan, bool shared) {
  switch (plan.matrix.way) {
    case DeterminantWay::kNonZero:
      return plan.matrix.walk_cost;
    case DeterminantWay::kDoubles:
    case DeterminantWay::kWide:
      return MatrixExpansionCost(plan.matrix.way, plan.n, shared).work;
    default:
      return 0;
  }
}

DeterminantSchedule OnThreads(const DeterminantPlan& plan, double minors, unsigned threads) {
  DeterminantSchedule schedule;
  schedule.threads = threads;
  schedule.chain_shared = SharesChain(plan.matrix.way, plan.n, threads);
  schedule.costs.total = minors + MatrixWork(plan, schedule.chain_shared);
  // A chain that ends before the threads' shared work is no measure of the
  // time left: once it ends, its speed tells nothing.
  const double alone = MatrixWork(plan, false);
  const bool longest = alone * threads > schedule.costs.total;
  schedule.costs.chain = schedule.chain_shared || !longest ? 0 : alone;
  return schedule;
}

}  // namespace

DeterminantSchedule ScheduleDeterminants(const DeterminantPlan& plan, unsigned processors) {
  const double minors = MinorsWork(plan);
  return OnThreads(plan, minors, ThreadsWorthStarting(minors + MatrixWork(plan, false), processors));
}

DeterminantSchedule ScheduleOnThreads(const DeterminantPlan& plan, unsigned threads) {
  return OnThreads(plan, MinorsWork(plan), threads);
}

}  // namespace matrix
