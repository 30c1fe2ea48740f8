// The baseline kernel, and the list of every kernel this build has.
#include "invert/chain/block_terms_kernel.h"
#include "invert/chain/block_terms_kernel_body.h"

namespace matrix {

void MakeBlockTermsBaseline(const double* rows, double prefix, bool negative, double* terms) {
  MakeBlockTermsWith(rows, prefix, negative, terms);
}

std::span<const NamedKernel<BlockTermsKernel>> AvailableBlockTermsKernels() {
  static constexpr NamedKernel<BlockTermsKernel> kAll[] = {
      {"baseline", InstructionSet::kBaseline, MakeBlockTermsBaseline},
#ifdef MATRIX_KERNELS_AVX
      {"avx", InstructionSet::kAvx, MakeBlockTermsAvx},
#endif
#ifdef MATRIX_KERNELS_AVX512F
      {"avx512f", InstructionSet::kAvx512f, MakeBlockTermsAvx512f},
#endif
  };
  static const auto kRunnable = RunnableKernels<BlockTermsKernel>(kAll);
  return kRunnable;
}

}  // namespace matrix
