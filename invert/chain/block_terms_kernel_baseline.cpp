// The baseline kernel, and the list of every kernel.
#include "invert/chain/block_terms_kernel.h"
#include "invert/chain/block_terms_kernel_body.h"

namespace matrix {

void MakeBlockTermsBaseline(const double* rows, double prefix, bool negative, double* terms) {
  MakeBlockTermsWith(rows, prefix, negative, terms);
}

std::span<const NamedKernel<BlockTermsKernel>> AvailableBlockTermsKernels() {
  static constexpr NamedKernel<BlockTermsKernel> kAll[] = {
      {"baseline", InstructionSet::kBaseline, MakeBlockTermsBaseline},
      {"avx", InstructionSet::kAvx, MakeBlockTermsAvx},
      {"avx512f", InstructionSet::kAvx512f, MakeBlockTermsAvx512f},
  };
  return RunnableKernels<BlockTermsKernel>(kAll);
}

}  // namespace matrix
