// Runs of terms on a grid, summed by kernels built for the baseline
// instruction set, for AVX2 and for AVX-512F, each chosen where the
// processor has its set. The sums are of integers and exact, so every
// kernel gives the same.
#pragma once

#include <cstddef>
#include <span>

#include "engine/kernel_choice.h"
#include "engine/strict_double.h"

namespace matrix {

// What a kernel sums of a run's terms x: for q = x * inverse_spacing and k
// the integer nearest q, the sum of the k, the sum of their magnitudes, and
// whether some q lies exactly halfway between two integers. Where the
// magnitude is 2^51 or more, or not a number, the sum and the tie mean
// nothing. Left uninitialized: a kernel writes every field.
struct RunSums {
  double k;
  double magnitude;
  bool tie;
};

// The terms a kernel takes at a time.
inline constexpr std::size_t kRunSumStep = 8;

// Sums each of `runs` runs of `count` terms, at most kOrderedSumRun
// (ordered_sum.h), the first at terms[0] and each next one right after
// it, into sums[0], sums[1], ...; `inverse_spacing` is a power of two
// whose inverse is a normal double.
using RunSumKernel = void (*)(const double* terms, std::size_t runs, std::size_t count, double inverse_spacing,
                              RunSums* sums);

void SumRunsBaseline(const double* terms, std::size_t runs, std::size_t count, double inverse_spacing, RunSums* sums);
void SumRunsAvx2(const double* terms, std::size_t runs, std::size_t count, double inverse_spacing, RunSums* sums);
void SumRunsAvx512f(const double* terms, std::size_t runs, std::size_t count, double inverse_spacing, RunSums* sums);

// Every kernel, each after those whose sets its own includes; callers take
// the last of those this processor runs (FastestKernel).
inline constexpr NamedKernel<RunSumKernel> kRunSumKernels[] = {
    {"baseline", InstructionSet::kBaseline, SumRunsBaseline},
    {"avx2", InstructionSet::kAvx2, SumRunsAvx2},
    {"avx512f", InstructionSet::kAvx512f, SumRunsAvx512f},
};

}  // namespace matrix
