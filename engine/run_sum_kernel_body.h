// The part of a run's summary that touches every term, as a template over
// the vector type, so a file may compile it for another instruction set
// without sharing any code with the rest; every file that includes it gets
// its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/double_bits.h"
#include "engine/run_sum_kernel.h"

namespace matrix {
namespace {  // NOLINT(google-build-namespaces): one copy per instruction set

// Adding and subtracting 1.5 * 2^52 rounds any |q| < 2^51 to the nearest
// integer, exactly.
constexpr double kRounder = 6755399441055744.0;

// The sum of a vector's lanes, in halves: they are integers below 2^53,
// or beyond every bound the check accepts, so the order changes nothing.
template <class Vector, std::size_t kWidth>
double LaneSum(Vector v) {
  double lanes[kWidth];
  __builtin_memcpy(lanes, &v, sizeof lanes);
  for (std::size_t half = kWidth / 2; half > 0; half /= 2) {
    for (std::size_t lane = 0; lane < half; ++lane) lanes[lane] += lanes[lane + half];
  }
  return lanes[0];
}

// Eight terms a step, in independent vectors of `kWidth` doubles, so that no
// sum waits on the one before; the runs one after another in one loop, so
// that one run's last sums overlap the next run's terms. Only arithmetic,
// masks and comparisons, which every instruction set has for vectors of
// doubles.
template <std::size_t kWidth>
void SumRunsWith(const double* terms, std::size_t runs, std::size_t count, double inverse_spacing, RunSums* sums) {
  typedef double Vector __attribute__((vector_size(kWidth * sizeof(double))));
  typedef std::int64_t Bits __attribute__((vector_size(kWidth * sizeof(std::int64_t))));
  constexpr std::size_t kWays = kRunSumStep / kWidth;
  constexpr auto kMagnitude = static_cast<std::int64_t>(~kSignMask);
  for (std::size_t run = 0; run < runs; ++run, terms += count) {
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
        magnitude[h] += (Vector)((Bits)nearest & kMagnitude);
        // q - nearest is exact where |q| < 2^51; beyond that, and for a
        // not-a-number q, the magnitude rejects the run anyway.
        tie[h] |= (Vector)((Bits)(q - nearest) & kMagnitude) == 0.5;
      }
    };
    std::size_t i = 0;
    for (; i + kRunSumStep <= count; i += kRunSumStep) add(terms + i);
    if (i < count) {
      // Zeros fill the last step: each adds nothing to either sum, and is
      // no tie.
      double last[kRunSumStep] = {};
      for (std::size_t j = 0; i + j < count; ++j) last[j] = terms[i + j];
      add(last);
    }
    for (std::size_t h = 1; h < kWays; ++h) {
      k[0] += k[h];
      magnitude[0] += magnitude[h];
      tie[0] |= tie[h];
    }
    sums[run].k = LaneSum<Vector, kWidth>(k[0]);
    sums[run].magnitude = LaneSum<Vector, kWidth>(magnitude[0]);
    bool any_tie = false;
    for (std::size_t lane = 0; lane < kWidth; ++lane) any_tie = any_tie || tie[0][lane] != 0;
    sums[run].tie = any_tie;
  }
}

}  // namespace
}  // namespace matrix
