/*
 * Runs the expansion over all lanes at once with baseline instructions, and lists the kernels that
 * can run here, with the AVX one present only where it was built in and the processor reports it.
 */
#include "invert/lane_kernels.h"

#include "invert/expansion_kernel.h"

namespace matrix {

void ExpandLanesBaseline(const double* entries, std::uint32_t n, std::uint32_t* scratch, double* totals,
                         WorkProgress* progress, double cost_per_term) {
  const LaneVector zero = {};
  Expansion<LaneVector> expansion(entries, n, scratch);
  expansion.ReportTo(progress, cost_per_term);
  const LaneVector lanes = expansion.Run(zero, zero + 1.0);
  // Copied as bytes, since a plain array of doubles need not have the vector's alignment; totals
  // must hold kLanes doubles.
  __builtin_memcpy(totals, &lanes, sizeof lanes);
}

// The arrays are static because the span only points at them.
std::span<const NamedLaneKernel> AvailableLaneKernels() {
  static const NamedLaneKernel kBaseline[] = {{"baseline", ExpandLanesBaseline}};
#ifdef MATRIX_AVX_KERNEL
  static const NamedLaneKernel kWithAvx[] = {{"baseline", ExpandLanesBaseline}, {"avx", ExpandLanesAvx}};
  if (__builtin_cpu_supports("avx")) return kWithAvx;
#endif
  return kBaseline;
}

}  // namespace matrix
