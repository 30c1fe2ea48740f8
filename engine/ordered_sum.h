// The literal sum of a sequence of doubles, left to right with every
// addition rounded, computed a run of terms at a time: while the running
// total provably stays inside one binade, the additions of a run round
// exactly as integer additions on the total's grid would, and those need no
// order. A run's summary depends on the run and a guess of its total's
// binade only, so runs may be summarized anywhere, side by side, and then
// added in order, each in a few operations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/double_bits.h"

namespace matrix {

// The most terms a run may hold.
inline constexpr std::size_t kOrderedSumRun = 64;

// What adding a run of terms to a total in one binade comes to: the terms'
// nearest points of that binade's grid, in units of the grid, as integers.
struct RunSummary {
  int binade = 0;       // e of the totals 2^e <= |t| < 2^(e+1) it holds for
  double sum = 0;       // the sum of the integers
  double low = 0;       // at most every partial sum of them, and at most 0
  double high = 0;      // at least every partial sum, and at least 0
  bool usable = false;  // no tie, nothing too large, and a binade with a grid
};

// Below this binade the grid's spacing 2^(e - 52), which turns a sum of
// integers back into a total, would not be a normal double.
inline constexpr int kLowestBinade = -970;

// The binade e of a total, 2^e <= |total| < 2^(e+1), which a summary must
// be for to be added to it; kLowestBinade - 1 for a total that has none
// with a grid: zero, a denormal, an infinity, a not-a-number.
inline int BinadeOf(double total) {
  const int e = static_cast<int>(ExponentField(total)) - kExponentBias;
  return !IsFinite(total) || e < kLowestBinade ? kLowestBinade - 1 : e;
}

// The summary of `count` terms, at most kOrderedSumRun, for totals in the
// binade of `guess`; not usable when `guess` is zero, denormal, not finite
// or too small for its grid to be a double.
RunSummary SummarizeRun(const double* terms, std::size_t count, double guess);

// Roughly what the `count` terms summarized in `summary` add to a total in
// its binade, for guessing where a chain's total will be, never for its
// bits: from the summary where it has a grid, else from the terms.
double RoughSum(const RunSummary& summary, const double* terms, std::size_t count);

// The summaries of `runs` runs of `count` terms each, at most
// kOrderedSumRun, the first at terms[0] and each next one right after it,
// all for totals in the binade of `guess`; as SummarizeRun gives them, in a
// fraction of the time.
void SummarizeRuns(const double* terms, std::size_t runs, std::size_t count, double guess, RunSummary* summaries);

// Every integer of a usable summary lies below this in magnitude, 2^51, so
// that a sum of two of them is exact.
inline constexpr double kLargestK = 2251799813685248.0;

// The summary of the terms of parts[0], then parts[1], ..., parts[count -
// 1], count >= 1, all for the same binade. The partial sums of a later part
// are the sum before it plus its own, so the bounds of all together are the
// outer ones of each part's shifted by the sum before it. All are integers
// below 2^52 in magnitude while the parts are usable, so every sum here is
// exact, and the result is kept usable only while its bounds stay below
// 2^51; they only widen, so checking them once at the end checks every
// step.
inline RunSummary Compose(const RunSummary* parts, std::size_t count) {
  const int binade = parts[0].binade;
  double sum = parts[0].sum, low = parts[0].low, high = parts[0].high;
  bool usable = parts[0].usable;
  for (std::size_t part = 1; part < count; ++part) {
    const RunSummary& next = parts[part];
    low = std::min(low, sum + next.low);
    high = std::max(high, sum + next.high);
    sum = sum + next.sum;
    usable = usable && next.usable && next.binade == binade;
  }
  // Made field by field: a copy of the first part patched field by field
  // was read back whole, every read waiting for the narrower writes.
  return RunSummary{
      .binade = binade, .sum = sum, .low = low, .high = high, .usable = usable && low > -kLargestK && high < kLargestK};
}

// The summary of the terms of `first` followed by those of `second`, for
// the same binade.
inline RunSummary Compose(const RunSummary& first, const RunSummary& second) {
  const RunSummary parts[] = {first, second};
  return Compose(parts, 2);
}

// Adds the summarized terms to `total`, one rounded addition at a time, and
// returns true, where the summary provably gives the bits of that: it holds
// for total's binade and every partial total stays inside it. Otherwise
// false, and `total` is left as it was.
bool AddSummarized(double& total, const RunSummary& summary);

// ((total + terms[0]) + ...) + terms[count - 1], each addition rounded to
// the nearest double, ties to even: the bits the plain loop gives, for
// every input. `summary` is that of the same terms; where it does not
// apply to `total` the terms are added one by one, which costs less than
// summarizing them again.
double AddRun(double total, const RunSummary& summary, const double* terms, std::size_t count);

// The same for any number of terms, a run at a time.
double AddInOrder(double total, const double* terms, std::size_t count);

}  // namespace matrix
