// Built with AVX-512F enabled: the same sums, eight doubles a vector.
// Nothing here is shared with other files, so no AVX-512 instruction can
// reach a processor that lacks it.
#include "engine/run_sum_kernel.h"
#include "engine/run_sum_kernel_body.h"

namespace matrix {

void SumRunsAvx512f(const double* terms, std::size_t runs, std::size_t count, double inverse_spacing, RunSums* sums) {
  SumRunsWith<8>(terms, runs, count, inverse_spacing, sums);
}

}  // namespace matrix
