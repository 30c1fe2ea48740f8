#include "multiply/product_kernels.h"

#include "multiply/product_kernel.h"

namespace matrix {

namespace {

// Two doubles a vector: three rows of four vectors fill twelve of the
// baseline's sixteen registers with totals.
typedef double BaselineVector __attribute__((vector_size(16)));
constexpr std::uint32_t kBaselineRows = 3;

}  // namespace

void AddTileProductsBaseline(const double* a, std::size_t a_stride, const double* b, std::size_t depth, double* c,
                             std::size_t c_stride) {
  AddTileProducts<BaselineVector, kBaselineRows>(a, a_stride, b, depth, c, c_stride);
}

std::span<const ProductKernel> AvailableProductKernels() {
  static const ProductKernel kBaseline[] = {{"baseline", kBaselineRows, AddTileProductsBaseline}};
#ifdef MATRIX_AVX2_KERNEL
  static const ProductKernel kWithAvx2[] = {{"baseline", kBaselineRows, AddTileProductsBaseline},
                                            {"avx2", kPanelRows, AddTileProductsAvx2}};
  if (__builtin_cpu_supports("avx2")) return kWithAvx2;
#endif
  return kBaseline;
}

}  // namespace matrix
