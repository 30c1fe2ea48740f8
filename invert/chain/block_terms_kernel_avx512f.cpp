// Built with AVX-512F enabled: the same terms, one vector operation where the
// baseline takes four. Nothing here is shared with other files, so no AVX-512
// instruction can reach a processor that lacks it.
#include "invert/chain/block_terms_kernel.h"
#include "invert/chain/block_terms_kernel_body.h"

namespace matrix {

void MakeBlockTermsAvx512f(const double* rows, double prefix, bool negative, double* terms) {
  MakeBlockTermsWith(rows, prefix, negative, terms);
}

}  // namespace matrix
