#include "invert/determinant_schedule.h"

#include <utility>

#include "engine/parallel_tasks.h"
#include "invert/determinant_costs.h"

namespace matrix {

namespace {

DeterminantSchedule Scheduled(const DeterminantPlan& plan, unsigned threads, WorkUnits units) {
  DeterminantSchedule schedule;
  schedule.threads = threads;
  // The matrix's chain, unless it goes in pieces.
  const bool chained = !units.units.empty() && units.units.front().kind == UnitKind::kMatrix;
  schedule.chain_shared = chained && SharesChain(plan.matrix.way, plan.n, threads);
  schedule.units = std::move(units);
  schedule.costs.total = schedule.units.Total();
  // A chain that ends before the threads' shared work is no measure of the
  // time left: once it ends, its speed tells nothing.
  const double alone = chained ? MatrixAlone(plan) : 0;
  const bool longest = alone * threads > schedule.costs.total;
  schedule.costs.chain = schedule.chain_shared || !longest ? 0 : alone;
  return schedule;
}

}  // namespace

DeterminantSchedule ScheduleOnThreads(const DeterminantPlan& plan, unsigned threads) {
  return Scheduled(plan, threads, UnitsOf(plan, threads));
}

// The units on one thread tell how many threads are worth it; a large
// sparse plan's, a unit for each of up to a million minors, are made once.
DeterminantSchedule ScheduleDeterminants(const DeterminantPlan& plan, unsigned processors, bool spread) {
  WorkUnits alone = UnitsOf(plan, 1);
  const unsigned threads = ThreadsWorthStarting(alone.Total(), processors);
  return Scheduled(plan, threads, UnitsDependOnThreads(plan) ? UnitsOf(plan, threads, spread) : std::move(alone));
}

}  // namespace matrix
