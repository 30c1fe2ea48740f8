// The baseline kernel.
#include "invert/expansion/lane_kernel.h"
#include "invert/expansion/lane_kernel_body.h"

namespace matrix {

void ExpandLanesBaseline(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint32_t* scratch,
                         double* totals, WorkProgress* progress, double cost_per_term) {
  // Two doubles a register, as SSE2 and NEON hold; where a processor has
  // no such registers the compiler splits the vectors.
  ExpandLanesWith<2>(entries, lanes, n, scratch, totals, progress, cost_per_term);
}

}  // namespace matrix
