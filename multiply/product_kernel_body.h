// The product's inner loop as a template over a vector of doubles: a tile of
// kRows rows by kPanelWidth columns of the result, held in registers while
// the products of one stretch of the inner dimension are added to it. It
// calls nothing outside itself, so a file may compile it for another
// instruction set; every file that includes it gets its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "multiply/product_kernel.h"

namespace matrix {
namespace {  // NOLINT(google-build-namespaces): one copy per instruction set

// Adds to each entry (r, q) of the tile at `c` (rows `c_stride` apart) the
// products b[j][q] * a[r][j] for j from 0 to depth - 1, in that order, one
// rounding per operation: the tile holds running totals, so a sum split
// into stretches is still one chain of additions. Row r of `a` starts at
// a + r * a_stride; b[j] is the kPanelWidth numbers at b + j * kPanelWidth.
// kLanes: the doubles one vector register of the file's instruction set
// holds.
template <std::uint32_t kLanes, std::uint32_t kRows>
void AddTileProducts(const double* a, std::size_t a_stride, const double* b, std::size_t depth, double* c,
                     std::size_t c_stride) {
  typedef double Vector __attribute__((vector_size(kLanes * sizeof(double))));
  constexpr std::uint32_t kVectors = kPanelWidth / kLanes;
  static_assert(kPanelWidth % kLanes == 0 && kPanelRows % kRows == 0);
  // Read and written without assuming any alignment: files built for
  // different instruction sets would not agree on one.
  Vector total[kRows][kVectors];
  for (std::size_t r = 0; r < kRows; ++r) {
    for (std::size_t v = 0; v < kVectors; ++v)
      __builtin_memcpy(&total[r][v], c + r * c_stride + v * kLanes, sizeof(Vector));
  }
  for (std::size_t j = 0; j < depth; ++j) {
    Vector column[kVectors];
    for (std::size_t v = 0; v < kVectors; ++v)
      __builtin_memcpy(&column[v], b + j * kPanelWidth + v * kLanes, sizeof(Vector));
    for (std::size_t r = 0; r < kRows; ++r) {
      const double factor = a[r * a_stride + j];
      for (std::size_t v = 0; v < kVectors; ++v) total[r][v] = total[r][v] + column[v] * factor;
    }
  }
  for (std::size_t r = 0; r < kRows; ++r) {
    for (std::size_t v = 0; v < kVectors; ++v)
      __builtin_memcpy(c + r * c_stride + v * kLanes, &total[r][v], sizeof(Vector));
  }
}

}  // namespace
}  // namespace matrix
