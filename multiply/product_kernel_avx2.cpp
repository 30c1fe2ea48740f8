// Built with AVX2 enabled (and without FMA, which would fuse the two
// roundings of a product and its sum): four doubles a vector, six rows of
// two vectors in twelve of the sixteen registers. Nothing here is shared
// with other files, so no AVX2 instruction can reach a processor that lacks
// it.
#include "multiply/product_kernel.h"
#include "multiply/product_kernel_body.h"

namespace matrix {

void AddTileProductsAvx2(const double* a, std::size_t a_stride, const double* b, std::size_t depth, double* c,
                         std::size_t c_stride) {
  AddTileProducts<4, kPanelRows>(a, a_stride, b, depth, c, c_stride);
}

}  // namespace matrix
