// Built with AVX enabled: the same terms, two vector operations where the
// baseline takes four. Nothing here is shared with other files, so no AVX
// instruction can reach a processor that lacks it.
#include "invert/chain/block_terms_kernel.h"
#include "invert/chain/block_terms_kernel_body.h"

namespace matrix {

void MakeBlockTermsAvx(const double* rows, double prefix, bool negative, double* terms) {
  MakeBlockTermsWith(rows, prefix, negative, terms);
}

}  // namespace matrix
