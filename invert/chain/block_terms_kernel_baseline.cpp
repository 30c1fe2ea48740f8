// The baseline kernel.
#include "invert/chain/block_terms_kernel.h"
#include "invert/chain/block_terms_kernel_body.h"

namespace matrix {

// Fills terms[0] to terms[5039]: part l, whose terms share rows[l], starts at terms[720 * l].
void MakeBlockTermsBaseline(const double* rows, double prefix, bool negative, double* terms) {
  MakeBlockTermsWith(rows, prefix, negative, terms);
}

}  // namespace matrix
