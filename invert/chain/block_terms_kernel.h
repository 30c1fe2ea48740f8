// The terms of one block of a shared chain, made by kernels built for the
// baseline instruction set, for AVX and for AVX-512F, each chosen where the
// processor has its set. Every kernel performs the same operations in the
// same order, so all write the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/kernel_choice.h"

namespace matrix {

// The rows a block spans, counted from the last, and its terms: every term
// that shares the columns of the rows before them, 7! = 5040.
inline constexpr std::uint32_t kBlockRows = 7;
inline constexpr std::size_t kBlockTerms = 5040;

// Writes to terms[0], ..., terms[kBlockTerms - 1] the terms of the
// kBlockRows x kBlockRows matrix whose entry (r, c) is rows[r * kBlockRows
// + c], in lexicographic order of their columns: each begun with `prefix`
// and multiplied by its factors by increasing row, then negated if its
// inversions, with `negative`, are odd.
using BlockTermsKernel = void (*)(const double* rows, double prefix, bool negative, double* terms);

void MakeBlockTermsBaseline(const double* rows, double prefix, bool negative, double* terms);
void MakeBlockTermsAvx(const double* rows, double prefix, bool negative, double* terms);
void MakeBlockTermsAvx512f(const double* rows, double prefix, bool negative, double* terms);

// Every kernel, each after those whose sets its own includes; callers take
// the last of those this processor runs (FastestKernel).
inline constexpr NamedKernel<BlockTermsKernel> kBlockTermsKernels[] = {
    {"baseline", InstructionSet::kBaseline, MakeBlockTermsBaseline},
    {"avx", InstructionSet::kAvx, MakeBlockTermsAvx},
    {"avx512f", InstructionSet::kAvx512f, MakeBlockTermsAvx512f},
};

}  // namespace matrix
