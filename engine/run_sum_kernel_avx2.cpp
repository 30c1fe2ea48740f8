// Built with AVX2 enabled: the same sums, four doubles a vector. Nothing
// here is shared with other files, so no AVX2 instruction can reach a
// processor that lacks it.
#include "engine/run_sum_kernel.h"
#include "engine/run_sum_kernel_body.h"

namespace matrix {

void SumRunsAvx2(const double* terms, std::size_t runs, std::size_t count, double inverse_spacing, RunSums* sums) {
  SumRunsWith<4>(terms, runs, count, inverse_spacing, sums);
}

}  // namespace matrix
