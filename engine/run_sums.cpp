/*
 * Lists the run-summing kernels this processor can run, baseline first, with AVX2 added only where
 * built in and reported.
 */
#include "engine/run_sums.h"

#include "engine/run_sum_kernel.h"

namespace matrix {

RunSums SumRunBaseline(const double* terms, std::size_t count, double inverse_spacing) {
  return SumRunWith<2>(terms, count, inverse_spacing);
}

std::span<const NamedRunSumKernel> AvailableRunSumKernels() {
  // Static, because the returned span points into the array after the call.
  static const NamedRunSumKernel kBaseline[] = {{"baseline", SumRunBaseline}};
#ifdef MATRIX_AVX2_RUN_SUM
  static const NamedRunSumKernel kWithAvx2[] = {{"baseline", SumRunBaseline}, {"avx2", SumRunAvx2}};
  if (__builtin_cpu_supports("avx2")) return kWithAvx2;
#endif
  return kBaseline;
}

}  // namespace matrix
