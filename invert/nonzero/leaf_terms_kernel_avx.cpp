// Built with AVX enabled: the same products, four doubles a register, so
// one vector operation where the baseline takes two. Nothing here is shared
// with other files, so no AVX instruction can reach a processor that lacks
// it.
#include "invert/nonzero/leaf_terms_kernel.h"
#include "invert/nonzero/leaf_terms_kernel_body.h"

namespace matrix {

void MakeLeafTermsAvx(double prefix, const double* lists, std::size_t count, std::uint32_t rows, double* terms) {
  MakeLeafTermsWith(prefix, lists, count, rows, terms);
}

}  // namespace matrix
