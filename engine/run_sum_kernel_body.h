// The part of a run's summary that touches every term, as a template over
// the vector type, so a file may compile it for another instruction set
// without sharing any code with the rest; every file that includes it gets
// its own copy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/double_bits.h"
#include "engine/run_sum_kernel.h"

namespace matrix {
namespace {  // NOLINT(google-build-namespaces): one copy per instruction set

// On the grid of spacing u, for |x| < 2^51 u, R + x with R = 1.5 * 2^52 u
// lies in [2^52 u, 2^53 u), where the doubles are the multiples of u: the
// sum rounds x to its nearest multiple k u, ties to even k, so subtracting
// R again gives k u exactly, and the sum's bits are R's plus k. R / u is
// even, (R + u) / u odd: adding R + u instead rounds the same but for a
// tie, which goes to the other neighbour, so its bits exceed those of
// R + x by one exactly where x / u is no tie. Scaling by the powers of two
// u and 1 / u is exact here: u is a normal double for every binade with a
// grid, and the sums are multiples of u below 2^53 u.
constexpr double kRounder = 6755399441055744.0;  // 1.5 * 2^52

// The sum of a vector's lanes, in halves: they are multiples of the
// grid's spacing below 2^53 of it, or beyond every bound the check
// accepts, so the order changes nothing.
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
// doubles. The k are summed as the rounded sums' bits, in integers that
// wrap: their sum less R's bits for each term is the sum of the k wherever
// every |x| < 2^51 u; elsewhere, and for a not-a-number x, the magnitude
// rejects the run anyway, and the tie means nothing.
template <std::size_t kWidth>
void SumRunsWith(const double* terms, std::size_t runs, std::size_t count, double inverse_spacing, RunSums* sums) {
  typedef double Vector __attribute__((vector_size(kWidth * sizeof(double))));
  typedef std::uint64_t Bits __attribute__((vector_size(kWidth * sizeof(std::uint64_t))));
  constexpr std::size_t kWays = kRunSumStep / kWidth;
  constexpr std::uint64_t kMagnitude = ~kSignMask;
  const double spacing = 1 / inverse_spacing;
  const double rounder = kRounder * spacing;
  const double odd_rounder = rounder + spacing;
  const std::uint64_t rounder_bits = std::bit_cast<std::uint64_t>(rounder);
  for (std::size_t run = 0; run < runs; ++run, terms += count) {
    Bits k[kWays] = {};
    Vector magnitude[kWays] = {};
    Bits tie[kWays] = {};
    const auto add = [&](const double* step) {
      for (std::size_t h = 0; h < kWays; ++h) {
        Vector x;
        __builtin_memcpy(&x, step + kWidth * h, sizeof x);
        const Vector even = x + rounder;
        const Vector odd = x + odd_rounder;
        k[h] += (Bits)even;
        magnitude[h] += (Vector)((Bits)(even - rounder) & kMagnitude);
        tie[h] |= ((Bits)odd - (Bits)even) ^ 1;
      }
    };
    std::size_t i = 0;
    for (; i + kRunSumStep <= count; i += kRunSumStep) add(terms + i);
    if (i < count) {
      // Zeros fill the last step: each adds R's bits, taken off below like
      // every term's, nothing to the magnitude, and is no tie.
      double last[kRunSumStep] = {};
      for (std::size_t j = 0; i + j < count; ++j) last[j] = terms[i + j];
      add(last);
      i += kRunSumStep;
    }
    for (std::size_t h = 1; h < kWays; ++h) {
      k[0] += k[h];
      magnitude[0] += magnitude[h];
      tie[0] |= tie[h];
    }
    std::uint64_t k_bits = 0, any_tie = 0;
    for (std::size_t lane = 0; lane < kWidth; ++lane) {
      k_bits += k[0][lane];
      any_tie |= tie[0][lane];
    }
    sums[run].k = static_cast<double>(static_cast<std::int64_t>(k_bits - i * rounder_bits));
    sums[run].magnitude = LaneSum<Vector, kWidth>(magnitude[0]) * inverse_spacing;
    sums[run].tie = any_tie != 0;
  }
}

}  // namespace
}  // namespace matrix
