// The baseline kernel, and the list of every kernel this build has.
#include "engine/run_sum_kernel.h"
#include "engine/run_sum_kernel_body.h"

namespace matrix {

RunSums SumRunBaseline(const double* terms, std::size_t count, double inverse_spacing) {
  return SumRunWith<2>(terms, count, inverse_spacing);
}

std::span<const NamedKernel<RunSumKernel>> AvailableRunSumKernels() {
  static constexpr NamedKernel<RunSumKernel> kAll[] = {
      {"baseline", InstructionSet::kBaseline, SumRunBaseline},
#ifdef MATRIX_KERNELS_AVX2
      {"avx2", InstructionSet::kAvx2, SumRunAvx2},
#endif
  };
  static const auto kRunnable = RunnableKernels<RunSumKernel>(kAll);
  return kRunnable;
}

}  // namespace matrix
