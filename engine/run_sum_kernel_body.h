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

// Lane j of eight vectors folded by FoldEight holds the fold of vector
// kFoldedRun[j]'s lanes.
constexpr std::size_t kFoldedRun[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Eight vectors of eight lanes each, v[0] to v[7], folded into v[0], whose
// lane j then holds the sum of v[kFoldedRun[j]]'s lanes (with `kOr` their
// or), added in halves as LaneSum adds them: in three rounds, each of
// which folds together the halves of blocks of eight, four and two lanes,
// a pair of vectors at a time. Folding the eight runs' lanes one run at a
// time took as many instructions as the runs' terms did.
template <bool kOr, class Vector>
void FoldEight(Vector* v) {
  const auto fold = [](Vector first, Vector second) {
    if constexpr (kOr) {
      return first | second;
    } else {
      return first + second;
    }
  };
  for (std::size_t m = 0; m < 4; ++m) {
    v[m] = fold(__builtin_shufflevector(v[2 * m], v[2 * m + 1], 0, 1, 2, 3, 8, 9, 10, 11),
                __builtin_shufflevector(v[2 * m], v[2 * m + 1], 4, 5, 6, 7, 12, 13, 14, 15));
  }
  for (std::size_t m = 0; m < 2; ++m) {
    v[m] = fold(__builtin_shufflevector(v[2 * m], v[2 * m + 1], 0, 1, 8, 9, 4, 5, 12, 13),
                __builtin_shufflevector(v[2 * m], v[2 * m + 1], 2, 3, 10, 11, 6, 7, 14, 15));
  }
  v[0] = fold(__builtin_shufflevector(v[0], v[1], 0, 8, 2, 10, 4, 12, 6, 14),
              __builtin_shufflevector(v[0], v[1], 1, 9, 3, 11, 5, 13, 7, 15));
}

// Writes each of `kRuns` runs' sums from its `kWays` partial ones: the k
// less R's bits for each of the run's terms, the magnitude in units of the
// spacing, and whether any lane saw a tie.
template <typename Vector, typename Bits, std::size_t kWidth, std::size_t kRuns, std::size_t kWays>
[[gnu::always_inline]] inline void StoreSums(Bits (&k)[kRuns][kWays], Vector (&magnitude)[kRuns][kWays],
                                             Bits (&tie)[kRuns][kWays], std::uint64_t rounders_bits,
                                             double inverse_spacing, RunSums* sums) {
  Bits k_runs[kRuns], tie_runs[kRuns];
  Vector magnitude_runs[kRuns];
#pragma GCC unroll 8
  for (std::size_t run = 0; run < kRuns; ++run) {
    for (std::size_t h = 1; h < kWays; ++h) {
      k[run][0] += k[run][h];
      magnitude[run][0] += magnitude[run][h];
      tie[run][0] |= tie[run][h];
    }
    k_runs[run] = k[run][0];
    magnitude_runs[run] = magnitude[run][0];
    tie_runs[run] = tie[run][0];
  }
  if constexpr (kRuns == 1) {
    std::uint64_t k_bits = 0, any_tie = 0;
    for (std::size_t lane = 0; lane < kWidth; ++lane) {
      k_bits += k_runs[0][lane];
      any_tie |= tie_runs[0][lane];
    }
    sums[0].k = static_cast<double>(static_cast<std::int64_t>(k_bits - rounders_bits));
    sums[0].magnitude = LaneSum<Vector, kWidth>(magnitude_runs[0]) * inverse_spacing;
    sums[0].tie = any_tie != 0;
  } else {
    FoldEight<false, Bits>(k_runs);
    FoldEight<false, Vector>(magnitude_runs);
    FoldEight<true, Bits>(tie_runs);
    for (std::size_t lane = 0; lane < kWidth; ++lane) {
      RunSums& sum = sums[kFoldedRun[lane]];
      sum.k = static_cast<double>(static_cast<std::int64_t>(k_runs[0][lane] - rounders_bits));
      sum.magnitude = magnitude_runs[0][lane] * inverse_spacing;
      sum.tie = tie_runs[0][lane] != 0;
    }
  }
}

// The sums of the runs of `count` terms from terms[0] on, `kRuns` of them
// side by side, as many times as `runs` holds them; returns how many runs
// that summed. Eight terms a step of each run, in independent vectors of
// `kWidth` doubles, so that no sum waits on the one before. Only
// arithmetic, masks, comparisons and shuffles, which every instruction set
// has for vectors of doubles. The k are summed as the rounded sums' bits,
// in integers that wrap: their sum less R's bits for each term is the sum
// of the k wherever every |x| < 2^51 u; elsewhere, and for a not-a-number
// x, the magnitude rejects the run anyway, and the tie means nothing.
template <std::size_t kWidth, std::size_t kRuns>
std::size_t SumSideBySide(const double* terms, std::size_t runs, std::size_t count, double inverse_spacing,
                          RunSums* sums) {
  typedef double Vector __attribute__((vector_size(kWidth * sizeof(double))));
  typedef std::uint64_t Bits __attribute__((vector_size(kWidth * sizeof(std::uint64_t))));
  static_assert(kRuns == 1 || (kRuns == 8 && kWidth == 8));
  constexpr std::size_t kWays = kRunSumStep / kWidth;
  constexpr std::uint64_t kMagnitude = ~kSignMask;
  const double spacing = 1 / inverse_spacing;
  const double rounder = kRounder * spacing;
  const double odd_rounder = rounder + spacing;
  std::size_t done = 0;
  for (; done + kRuns <= runs; done += kRuns, terms += kRuns * count, sums += kRuns) {
    Bits k[kRuns][kWays] = {};
    Vector magnitude[kRuns][kWays] = {};
    Bits tie[kRuns][kWays] = {};
    const auto add = [&](std::size_t run, const double* step) {
      for (std::size_t h = 0; h < kWays; ++h) {
        Vector x;
        __builtin_memcpy(&x, step + kWidth * h, sizeof x);
        const Vector even = x + rounder;
        const Vector odd = x + odd_rounder;
        k[run][h] += (Bits)even;
        magnitude[run][h] += (Vector)((Bits)(even - rounder) & kMagnitude);
        tie[run][h] |= ((Bits)odd - (Bits)even) ^ 1;
      }
    };
    // Unrolled and whole, so that every sum stays in a register.
    std::size_t i = 0;
    for (; i + kRunSumStep <= count; i += kRunSumStep) {
#pragma GCC unroll 8
      for (std::size_t run = 0; run < kRuns; ++run) add(run, terms + run * count + i);
    }
    if (i < count) {
      // Zeros fill the last step: each adds R's bits, taken off below like
      // every term's, nothing to the magnitude, and is no tie.
#pragma GCC unroll 8
      for (std::size_t run = 0; run < kRuns; ++run) {
        double last[kRunSumStep] = {};
        for (std::size_t j = 0; i + j < count; ++j) last[j] = terms[run * count + i + j];
        add(run, last);
      }
      i += kRunSumStep;
    }
    const std::uint64_t rounders_bits = i * std::bit_cast<std::uint64_t>(rounder);
    StoreSums<Vector, Bits, kWidth, kRuns, kWays>(k, magnitude, tie, rounders_bits, inverse_spacing, sums);
  }
  return done;
}

// With eight lanes a vector, eight runs side by side, their lanes folded
// together: the 24 sums fit the 32 registers such a processor has, where
// narrower vectors would need two or four times as many sums, in half the
// registers. The rest one after another in one loop, so that one run's
// last sums overlap the next run's terms.
template <std::size_t kWidth>
void SumRunsWith(const double* terms, std::size_t runs, std::size_t count, double inverse_spacing, RunSums* sums) {
  std::size_t done = 0;
  if constexpr (kWidth == 8) {
    // A run summed alone, as the chain sums some again, pays for one
    // set-up only.
    if (runs >= 8) done = SumSideBySide<kWidth, 8>(terms, runs, count, inverse_spacing, sums);
  }
  SumSideBySide<kWidth, 1>(terms + done * count, runs - done, count, inverse_spacing, sums + done);
}

}  // namespace
}  // namespace matrix
