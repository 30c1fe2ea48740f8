// The baseline kernel.
#include "engine/run_sum_kernel.h"
#include "engine/run_sum_kernel_body.h"

namespace matrix {

// Two lanes split each step of eight terms into four independent vectors; runs are summed singly.
void SumRunsBaseline(const double* terms, std::size_t runs, std::size_t count, double inverse_spacing, RunSums* sums) {
  SumRunsWith<2>(terms, runs, count, inverse_spacing, sums);
}

}  // namespace matrix
