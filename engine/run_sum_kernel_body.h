// The part of a run's summary that touches every term, as a template over
// the vector type, so a file may compile it for another instruction set
// without sharing any code with the rest; every file that includes it gets
// its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/run_sum_kernel.h"

namespace matrix {
namespace {  // NOLINT(google-build-namespaces): one copy per instruction set

// Adding and subtracting 1.5 * 2^52 rounds any |q| < 2^51 to the nearest
// integer, exactly.
constexpr double kRounder = 6755399441055744.0;

// Eight terms a step, in independent vectors of `kWidth` doubles, so that no
// sum waits on the one before. Only arithmetic, masks and comparisons,
// which every instruction set has for vectors of doubles.
template <std::size_t kWidth>
RunSums SumRunWith(const double* terms, std::size_t count, double inverse_spacing) {
  typedef double Vector __attribute__((vector_size(kWidth * sizeof(double))));
  typedef std::int64_t Bits __attribute__((vector_size(kWidth * sizeof(std::int64_t))));
  constexpr std::size_t kWays = kRunSumStep / kWidth;
  Vector k[kWays] = {};
  Vector magnitude[kWays] = {};
  Bits tie[kWays] = {};
  const auto add = [&](const double* step) {
    for (std::size_t h = 0; h < kWays; ++h) {
      Vector x;
      __builtin_memcpy(&x, step + kWidth * h, sizeof x);
      const Vector q = x * inverse_spacing;
      const Vector nearest = (q + kRounder) - kRounder;
      k[h] += nearest;
      magnitude[h] += (Vector)((Bits)nearest & 0x7fffffffffffffff);
      // q - nearest is exact where |q| < 2^51; beyond that, and for a
      // not-a-number q, the magnitude rejects the run anyway.
      tie[h] |= (Vector)((Bits)(q - nearest) & 0x7fffffffffffffff) == 0.5;
    }
  };
  std::size_t i = 0;
  for (; i + kRunSumStep <= count; i += kRunSumStep) add(terms + i);
  if (i < count) {
    // Zeros fill the last step: each adds nothing to either sum, and is no
    // tie.
    double last[kRunSumStep] = {};
    for (std::size_t j = 0; i + j < count; ++j) last[j] = terms[i + j];
    add(last);
  }
  // Sums of integers below 2^53, so exact in any order; once the
  // magnitudes' sum leaves the exact integers it stays beyond every bound
  // the check accepts.
  RunSums sums;
  bool any_tie = false;
  for (std::size_t h = 0; h < kWays; ++h) {
    for (std::size_t lane = 0; lane < kWidth; ++lane) {
      sums.k += k[h][lane];
      sums.magnitude += magnitude[h][lane];
      any_tie = any_tie || tie[h][lane] != 0;
    }
  }
  sums.tie = any_tie;
  return sums;
}

}  // namespace
}  // namespace matrix
