// The product's tile kernels in plain doubles, built once for the baseline
// instruction set and once for AVX2, chosen where the processor has it.
// Every kernel performs the same operations in the same order, so all give
// the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/kernel_choice.h"
#include "engine/strict_double.h"

namespace matrix {

// The columns of the second operand come in panels this wide, and the rows
// of the first are padded to a multiple of kPanelRows, which every kernel's
// tile height divides.
inline constexpr std::uint32_t kPanelWidth = 8;
inline constexpr std::uint32_t kPanelRows = 6;

// Adds to each entry (r, q) of a tile of `rows` by kPanelWidth running
// totals at `c` (rows `c_stride` apart) the products b[j][q] * a[r][j] for
// j from 0 to depth - 1, in that order. Row r of `a` starts at
// a + r * a_stride; b[j] is the kPanelWidth numbers at b + j * kPanelWidth.
using TileKernel = void (*)(const double* a, std::size_t a_stride, const double* b, std::size_t depth, double* c,
                            std::size_t c_stride);

// A tile kernel and the height of its tiles.
struct ProductKernel {
  std::uint32_t rows;
  TileKernel add_products;
};

// The baseline's tiles are three rows high, the wider sets' kPanelRows.
inline constexpr std::uint32_t kBaselineRows = 3;

void AddTileProductsBaseline(const double* a, std::size_t a_stride, const double* b, std::size_t depth, double* c,
                             std::size_t c_stride);
void AddTileProductsAvx2(const double* a, std::size_t a_stride, const double* b, std::size_t depth, double* c,
                         std::size_t c_stride);

// Every kernel, each after those whose sets its own includes; callers take
// the last of those this processor runs (FastestKernel).
inline constexpr NamedKernel<ProductKernel> kProductKernels[] = {
    {"baseline", InstructionSet::kBaseline, {kBaselineRows, AddTileProductsBaseline}},
    {"avx2", InstructionSet::kAvx2, {kPanelRows, AddTileProductsAvx2}},
};

}  // namespace matrix
