// Built with AVX enabled: the same enumeration, four doubles a register, so two
// vector operations where the baseline takes four. Nothing here is shared with
// other files, so no AVX instruction can reach a processor that lacks it.
#include "invert/expansion/lane_kernel.h"
#include "invert/expansion/lane_kernel_body.h"

namespace matrix {

void ExpandLanesAvx(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint32_t* scratch, double* totals,
                    WorkProgress* progress, double cost_per_term) {
  ExpandLanesWith<4>(entries, lanes, n, scratch, totals, progress, cost_per_term);
}

}  // namespace matrix
