// The baseline kernel.
#include "multiply/product_kernel.h"
#include "multiply/product_kernel_body.h"

namespace matrix {

void AddTileProductsBaseline(const double* a, std::size_t a_stride, const double* b, std::size_t depth, double* c,
                             std::size_t c_stride) {
  // Two doubles a vector: three rows of four vectors fill twelve of the
  // baseline's sixteen registers with totals.
  AddTileProducts<2, kBaselineRows>(a, a_stride, b, depth, c, c_stride);
}

}  // namespace matrix
