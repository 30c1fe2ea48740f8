#include "invert/lane_kernels.h"

#include "invert/expansion_kernel.h"

namespace matrix {

void ExpandLanesBaseline(const double* entries, std::uint32_t n, std::uint32_t* scratch, double* totals) {
  const LaneVector zero = {};
  const LaneVector lanes = Expansion<LaneVector>(entries, n, scratch).Run(zero, zero + 1.0);
  __builtin_memcpy(totals, &lanes, sizeof lanes);
}

std::span<const NamedLaneKernel> AvailableLaneKernels() {
  static const NamedLaneKernel kBaseline[] = {{"baseline", ExpandLanesBaseline}};
#ifdef MATRIX_AVX_KERNEL
  static const NamedLaneKernel kWithAvx[] = {{"baseline", ExpandLanesBaseline}, {"avx", ExpandLanesAvx}};
  if (__builtin_cpu_supports("avx")) return kWithAvx;
#endif
  return kBaseline;
}

}  // namespace matrix
