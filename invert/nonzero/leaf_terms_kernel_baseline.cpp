// Built for the baseline instruction set, two doubles a register.
#include "invert/nonzero/leaf_terms_kernel.h"
#include "invert/nonzero/leaf_terms_kernel_body.h"

namespace matrix {

void MakeLeafTermsBaseline(double prefix, const double* lists, std::size_t count, std::uint32_t rows, double* terms) {
  MakeLeafTermsWith(prefix, lists, count, rows, terms);
}

}  // namespace matrix
