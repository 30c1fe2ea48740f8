// A run's terms on a grid, summed by kernels built for the baseline
// instruction set and, where the compiler and the processor allow, for
// AVX2. The sums are of integers and exact, so every kernel gives the same.
#pragma once

#include <cstddef>
#include <span>

#include "engine/kernel_choice.h"
#include "engine/strict_double.h"

namespace matrix {

// What a kernel sums of a run's terms x: for q = x * inverse_spacing and k
// the integer nearest q, the sum of the k, the sum of their magnitudes, and
// whether some q lies exactly halfway between two integers.
struct RunSums {
  double k = 0;
  double magnitude = 0;
  bool tie = false;
};

// The terms a kernel takes at a time.
inline constexpr std::size_t kRunSumStep = 8;

// Sums the `count` terms, at most 64.
using RunSumKernel = RunSums (*)(const double* terms, std::size_t count, double inverse_spacing);

// The kernels this processor can run, the fastest last.
std::span<const NamedKernel<RunSumKernel>> AvailableRunSumKernels();

RunSums SumRunBaseline(const double* terms, std::size_t count, double inverse_spacing);
RunSums SumRunAvx2(const double* terms, std::size_t count, double inverse_spacing);

}  // namespace matrix
