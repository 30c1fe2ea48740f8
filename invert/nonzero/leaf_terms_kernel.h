// The terms below a leaf of the walk's map, made by kernels built for the
// baseline instruction set and for AVX, each chosen where the processor has
// its set. Every kernel performs the same operations in the same order, so
// all write the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kernel_choice.h"

namespace matrix {

// Writes to terms[j], for j < count, `prefix` times lists[j], times
// lists[count + j], ..., times lists[(rows - 1) * count + j], multiplied
// in that order: the j-th term of a leaf whose factors are listed row by
// row.
using LeafTermsKernel = void (*)(double prefix, const double* lists, std::size_t count, std::uint32_t rows,
                                 double* terms);

void MakeLeafTermsBaseline(double prefix, const double* lists, std::size_t count, std::uint32_t rows, double* terms);
void MakeLeafTermsAvx(double prefix, const double* lists, std::size_t count, std::uint32_t rows, double* terms);

// Every kernel, each after those whose sets its own includes; callers take
// the last of those this processor runs (FastestKernel).
inline constexpr NamedKernel<LeafTermsKernel> kLeafTermsKernels[] = {
    {"baseline", InstructionSet::kBaseline, MakeLeafTermsBaseline},
    {"avx", InstructionSet::kAvx, MakeLeafTermsAvx},
};

}  // namespace matrix
