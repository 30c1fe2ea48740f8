// Built with AVX enabled: the same enumeration, two vector operations where
// the baseline takes four. Nothing here is shared with other files, so no
// AVX instruction can reach a processor that lacks it.
#include "invert/expansion_kernel.h"
#include "invert/lane_kernels.h"

namespace matrix {

void ExpandLanesAvx(const double* entries, std::uint32_t n, std::uint32_t* scratch, double* totals,
                    WorkProgress* progress, double cost_per_term) {
  const LaneVector zero = {};
  Expansion<LaneVector> expansion(entries, n, scratch);
  expansion.ReportTo(progress, cost_per_term);
  const LaneVector lanes = expansion.Run(zero, zero + 1.0);
  __builtin_memcpy(totals, &lanes, sizeof lanes);
}

}  // namespace matrix
