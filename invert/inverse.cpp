#include "invert/inverse.h"

#include "engine/parallel_tasks.h"
#include "invert/determinant_plan.h"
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
      if ((i + j) % 2 == 1) value = value * -1.0;
      result.Last().AppendNew();
      result.Last().Last() = value;
    }
  }
  return result;
}

Matrix InvertAsPlanned(const DeterminantPlan& plan, unsigned threads, WorkProgress* progress) {
  DeterminantTasks tasks(plan, threads);
  if (progress != nullptr) {
    const DeterminantCosts costs = EstimateCosts(plan, tasks.ChainShared());
    progress->Plan(costs.total, costs.chain, threads);
    tasks.ReportTo(progress);
  }
  // The expansion recurses once a row, each frame up to a few kilobytes,
  // more under a sanitizer.
  const std::size_t stack = kHelperStack + std::size_t{plan.n} * (std::size_t{16} << 10);
  RunTasks(
      tasks.Count(), threads, [&](std::uint32_t task) { tasks.Run(task); }, stack);
  return AssembleInverse(tasks.Results(), plan.n);
}

}  // namespace

Matrix Inverse(const Matrix& a, WorkProgress* progress) {
  const DeterminantPlan plan = PlanDeterminants(a);
  const unsigned threads = ThreadsWorthStarting(EstimateCosts(plan, false).total, UsableProcessors());
  return InvertAsPlanned(plan, threads, progress);
}

Matrix InverseOnThreads(const Matrix& a, unsigned threads) {
  return InvertAsPlanned(PlanDeterminants(a), threads, nullptr);
}

}  // namespace matrix
