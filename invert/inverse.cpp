/*
 * Inverts a matrix by cofactors in stages: a plan of the determinants needed, a schedule that
 * spreads them over threads, their computation, and a last pass that divides and signs the minors.
 * The two entry points differ in how the schedule is made, and only one passes on progress and
 * remote threads.
 */
#include "invert/inverse.h"

#include "engine/parallel_tasks.h"
#include "invert/determinant_plan.h"
#include "invert/determinant_schedule.h"
#include "invert/determinant_tasks.h"

namespace matrix {

namespace {

// The last stage: the inverse from the determinants.
Matrix AssembleInverse(const Determinants& determinants, std::uint32_t n) {
  Matrix result;
  const WideNumber det = determinants.matrix;
  if (det.IsZero() || det.IsNaN()) return result;
  // The zero test saw the wide value; every division uses it as a double.
  const WideNumber divisor(det.ToDouble());
  for (std::uint32_t i = 0; i < n; ++i) {
    result.AppendNew();
    for (std::uint32_t j = 0; j < n; ++j) {
      double value = (determinants.minors[i * n + j] / divisor).ToDouble();
      // Entry (0, 1) is negated, (1, 1) is not; a quotient of +0.0 becomes -0.0 here.
      if ((i + j) % 2 == 1) value = value * -1.0;
      result.Last().AppendNew();
      result.Last().Last() = value;
    }
  }
  return result;
}

}  // namespace

Matrix Inverse(const Matrix& a, WorkProgress* progress, const RemoteThreads* remote) {
  const DeterminantPlan plan = PlanInverse(a, progress);
  const unsigned slots = remote == nullptr ? 0 : remote->slots;
  // Remote slots count as further processors; a null `remote` schedules like one with no slots.
  const DeterminantSchedule schedule = ScheduleDeterminants(plan, UsableProcessors() + slots, slots > 0);
  return AssembleInverse(ComputeDeterminants(plan, schedule, progress, remote), plan.n);
}

Matrix InverseOnThreads(const Matrix& a, unsigned threads) {
  const DeterminantPlan plan = PlanInverse(a);
  return AssembleInverse(ComputeDeterminants(plan, ScheduleOnThreads(plan, threads), nullptr), plan.n);
}

}  // namespace matrix
