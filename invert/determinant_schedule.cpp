#include "invert/determinant_schedule.h"

#include "engine/parallel_tasks.h"
#include "invert/determinant_costs.h"

namespace matrix {

DeterminantSchedule ScheduleOnThreads(const DeterminantPlan& plan, unsigned threads) {
  DeterminantSchedule schedule;
  schedule.threads = threads;
  schedule.chain_shared = SharesChain(plan.matrix.way, plan.n, threads);
  schedule.units = UnitsOf(plan, threads);
  schedule.costs.total = schedule.units.Total();
  // A chain that ends before the threads' shared work is no measure of the
  // time left: once it ends, its speed tells nothing.
  const double alone = MatrixAlone(plan);
  const bool longest = alone * threads > schedule.costs.total;
  schedule.costs.chain = schedule.chain_shared || !longest ? 0 : alone;
  return schedule;
}

DeterminantSchedule ScheduleDeterminants(const DeterminantPlan& plan, unsigned processors) {
  return ScheduleOnThreads(plan, ThreadsWorthStarting(UnitsOf(plan, 1).Total(), processors));
}

}  // namespace matrix
