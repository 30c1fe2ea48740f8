/*
 * Chooses a way to compute one determinant, then schedules and runs that plan.
 */
#include "invert/determinant.h"

#include "engine/parallel_tasks.h"
#include "invert/determinant_plan.h"
#include "invert/determinant_schedule.h"
#include "invert/determinant_tasks.h"

namespace matrix {

WideNumber Determinant(const Matrix& m) {
  const DeterminantPlan plan = PlanDeterminant(m);
  // PlanDeterminant leaves `minors` empty, unlike PlanInverse.
  return ComputeDeterminants(plan, ScheduleDeterminants(plan, UsableProcessors()), nullptr).matrix;
}

}  // namespace matrix
