// The baseline kernel, and the list of every kernel this build has.
#include "invert/expansion/lane_kernel.h"
#include "invert/expansion/lane_kernel_body.h"

namespace matrix {

void ExpandLanesBaseline(const double* entries, std::uint32_t n, std::uint32_t* scratch, double* totals,
                         WorkProgress* progress, double cost_per_term) {
  ExpandLanesWith(entries, n, scratch, totals, progress, cost_per_term);
}

std::span<const NamedKernel<LaneKernel>> AvailableLaneKernels() {
  static constexpr NamedKernel<LaneKernel> kAll[] = {
      {"baseline", InstructionSet::kBaseline, ExpandLanesBaseline},
#ifdef MATRIX_KERNELS_AVX
      {"avx", InstructionSet::kAvx, ExpandLanesAvx},
#endif
#ifdef MATRIX_KERNELS_AVX512F
      {"avx512f", InstructionSet::kAvx512f, ExpandLanesAvx512f},
#endif
  };
  static const auto kRunnable = RunnableKernels<LaneKernel>(kAll);
  return kRunnable;
}

}  // namespace matrix
