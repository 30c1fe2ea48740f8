/*
 * Makes a block's terms with the baseline kernel and lists the kernels that can run here, the
 * baseline always first.
 */
#include "invert/block_terms.h"

#include "invert/block_terms_kernel.h"

namespace matrix {

void MakeBlockTermsBaseline(const double* rows, double prefix, bool negative, double* terms) {
  MakeBlockTermsWith(rows, prefix, negative, terms);
}

std::span<const NamedBlockTermsKernel> AvailableBlockTermsKernels() {
  static const NamedBlockTermsKernel kBaseline[] = {{"baseline", MakeBlockTermsBaseline}};
#ifdef MATRIX_AVX_BLOCK_TERMS
  static const NamedBlockTermsKernel kWithAvx[] = {{"baseline", MakeBlockTermsBaseline}, {"avx", MakeBlockTermsAvx}};
  // Asked at run time, since a build holding the AVX kernel may start on a processor without AVX.
  if (__builtin_cpu_supports("avx")) return kWithAvx;
#endif
  return kBaseline;
}

}  // namespace matrix
