// The baseline kernel, and the list of every kernel.
#include "multiply/product_kernel.h"
#include "multiply/product_kernel_body.h"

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

std::span<const NamedKernel<ProductKernel>> AvailableProductKernels() {
  static constexpr NamedKernel<ProductKernel> kAll[] = {
      {"baseline", InstructionSet::kBaseline, {kBaselineRows, AddTileProductsBaseline}},
      {"avx2", InstructionSet::kAvx2, {kPanelRows, AddTileProductsAvx2}},
  };
  return RunnableKernels<ProductKernel>(kAll);
}

}  // namespace matrix
