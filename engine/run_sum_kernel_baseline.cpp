// The baseline kernel, and the list of every kernel.
#include "engine/run_sum_kernel.h"
#include "engine/run_sum_kernel_body.h"

namespace matrix {

void SumRunsBaseline(const double* terms, std::size_t runs, std::size_t count, double inverse_spacing, RunSums* sums) {
  SumRunsWith<2>(terms, runs, count, inverse_spacing, sums);
}

std::span<const NamedKernel<RunSumKernel>> AvailableRunSumKernels() {
  static constexpr NamedKernel<RunSumKernel> kAll[] = {
      {"baseline", InstructionSet::kBaseline, SumRunsBaseline},
      {"avx2", InstructionSet::kAvx2, SumRunsAvx2},
      {"avx512f", InstructionSet::kAvx512f, SumRunsAvx512f},
  };
  return RunnableKernels<RunSumKernel>(kAll);
}

}  // namespace matrix
