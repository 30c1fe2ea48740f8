#include "engine/ordered_sum.h"

#include <algorithm>
#include <cstdint>

#include "engine/double_bits.h"
#include "engine/run_sum_kernel.h"

namespace matrix {

namespace {

// Why a run may add as integers. Let the total t be a normal double in the
// binade [2^e, 2^(e+1)) (or its negative), so the doubles there are the
// multiples of u = 2^(e-52) and t = K0 u for an integer K0, 2^52 <= |K0| <
// 2^53. For a term x let q = x / u, exact as a scaling by a power of two
// (below the normal range it may round, but only when |q| < 2^-1022, whose
// nearest integer is 0 either way), and k = the integer nearest q. If q is
// not an odd multiple of 1/2 and |K0 + k| lies in [2^52 + 1, 2^53 - 1], the
// exact sum t + x = u (K0 + q) lies strictly inside the binade, where
// rounding to nearest picks the multiple of u nearest it: u (K0 + k). So
// the rounded total is again of the same form, and by induction every
// partial total of a run is u (K0 + k1 + ... + kj), provided each of them
// passes the same test. Every partial sum k1 + ... + kj lies between the
// sum of the run's negative k and the sum of its positive ones, which need
// no order: when those two bounds keep K0 inside the range, so do all the
// partial totals, and the run's end is u (K0 + the sum of all k).
constexpr double kLow = 4503599627370497.0;   // 2^52 + 1
constexpr double kHigh = 9007199254740991.0;  // 2^53 - 1

}  // namespace

void SummarizeRuns(const double* terms, std::size_t runs, std::size_t count, double guess, RunSummary* summaries) {
  const int binade = BinadeOf(guess);
  if (binade < kLowestBinade || count > kOrderedSumRun) {
    for (std::size_t run = 0; run < runs; ++run) summaries[run] = RunSummary{.binade = binade};
    return;
  }
  static const RunSumKernel sum = FastestKernel(kRunSumKernels);
  // Enough for a shared chain's block in one call.
  constexpr std::size_t kAtOnce = 128;
  RunSums sums[kAtOnce];
  for (std::size_t first = 0; first < runs; first += kAtOnce) {
    const std::size_t some = std::min(kAtOnce, runs - first);
    sum(terms + first * count, some, count, PowerOfTwo(kFractionBits - binade), sums);
    for (std::size_t run = 0; run < some; ++run) {
      RunSummary& summary = summaries[first + run];
      summary.binade = binade;
      summary.sum = sums[run].k;
      const double magnitudes = sums[run].magnitude;
      // Every partial sum lies between the sum of the negative k and that
      // of the positive ones: exact halves of exact integers.
      summary.low = (summary.sum - magnitudes) / 2;
      summary.high = (summary.sum + magnitudes) / 2;
      // A k from a q beyond 2^51 may be wrong, but is itself at least 2^51
      // in magnitude; an infinite or not-a-number q makes the magnitude so
      // too.
      summary.usable = magnitudes < kLargestK && !sums[run].tie;
    }
  }
}

RunSummary SummarizeRun(const double* terms, std::size_t count, double guess) {
  RunSummary summary;
  SummarizeRuns(terms, 1, count, guess, &summary);
  return summary;
}

double RoughSum(const RunSummary& summary, const double* terms, std::size_t count) {
  if (summary.binade >= kLowestBinade) return summary.sum * PowerOfTwo(summary.binade - kFractionBits);
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += terms[i];
  return sum;
}

bool AddSummarized(double& total, const RunSummary& summary) {
  const int e = BinadeOf(total);
  if (!summary.usable || e != summary.binade) return false;
  const double k0 = total * PowerOfTwo(kFractionBits - e);
  // k0 and the bounds are integers; a sum of them beyond 2^53 may round,
  // but rounding is monotonic, so it lands beyond the range as the exact
  // sum does, and one inside the range is exact.
  const bool inside = total > 0 ? k0 + summary.low >= kLow && k0 + summary.high <= kHigh
                                : k0 + summary.high <= -kLow && k0 + summary.low >= -kHigh;
  if (!inside) return false;
  // Both k0 and the sum are exact integers, and so is their total.
  total = (k0 + summary.sum) * PowerOfTwo(e - kFractionBits);
  return true;
}

double AddRun(double total, const RunSummary& summary, const double* terms, std::size_t count) {
  if (AddSummarized(total, summary)) return total;
  for (std::size_t i = 0; i < count; ++i) total = total + terms[i];
  return total;
}

double AddInOrder(double total, const double* terms, std::size_t count) {
  for (std::size_t start = 0; start < count; start += kOrderedSumRun) {
    const std::size_t length = count - start < kOrderedSumRun ? count - start : kOrderedSumRun;
    total = AddRun(total, SummarizeRun(terms + start, length, total), terms + start, length);
  }
  return total;
}

}  // namespace matrix
