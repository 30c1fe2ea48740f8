// Built with AVX-512F enabled: the same enumeration, eight doubles a register,
// so one vector operation where the baseline takes four. Nothing here is shared
// with other files, so no AVX-512 instruction can reach a processor that lacks
// it.
#include "invert/expansion/lane_kernel.h"
#include "invert/expansion/lane_kernel_body.h"

namespace matrix {

void ExpandLanesAvx512f(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint32_t* scratch,
                        double* totals, WorkProgress* progress, double cost_per_term) {
  ExpandLanesWith<8>(entries, lanes, n, scratch, totals, progress, cost_per_term);
}

}  // namespace matrix
