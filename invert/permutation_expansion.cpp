#include "invert/permutation_expansion.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "common/exponent_range.h"
#include "invert/expansion_kernel.h"
#include "invert/lane_kernels.h"

namespace matrix {

namespace {

// Whether plain double arithmetic gives exactly the wide result for an
// order-n matrix with entries in `range`: all finite, and no product of up
// to n of them can leave the normal range (where it would overflow, or round
// to a denormal). Sums of such terms differ only by overflowing, which
// leaves a total that is not finite; the caller checks that.
bool DoublesSuffice(const ExponentRange& range, std::uint32_t n) {
  const long long order = n;
  return range.Finite() && order * (range.Highest() + 1) <= 1020 && order * range.Lowest() >= -1022;
}

std::vector<std::uint32_t> Scratch(std::uint32_t n) { return std::vector<std::uint32_t>(std::size_t{n} * (n + 1)); }

WideNumber WideExpansion(const double* entries, std::uint32_t n) {
  std::vector<std::uint32_t> scratch = Scratch(n);
  return Expansion<WideNumber>(entries, n, scratch.data()).Run(WideNumber(0.0), WideNumber(1.0));
}

}  // namespace

WideNumber ExpandDeterminant(const double* entries, std::uint32_t n) {
  ExponentRange range;
  for (std::uint32_t i = 0; i < n * n; ++i) range.Include(entries[i]);
  if (DoublesSuffice(range, n)) {
    std::vector<std::uint32_t> scratch = Scratch(n);
    const double total = Expansion<double>(entries, n, scratch.data()).Run(0.0, 1.0);
    if (std::isfinite(total)) return WideNumber(total);
  }
  return WideExpansion(entries, n);
}

void ExpandDeterminants(const double* entries, std::uint32_t n, WideNumber* results) {
  static const LaneKernel expand = AvailableLaneKernels().back().expand;
  std::vector<std::uint32_t> scratch = Scratch(n);
  double totals[kLanes];
  expand(entries, n, scratch.data(), totals);
  std::vector<double> lane_entries;
  for (std::uint32_t lane = 0; lane < kLanes; ++lane) {
    ExponentRange range;
    for (std::uint32_t i = 0; i < n * n; ++i) range.Include(entries[std::size_t{i} * kLanes + lane]);
    if (DoublesSuffice(range, n) && std::isfinite(totals[lane])) {
      results[lane] = WideNumber(totals[lane]);
      continue;
    }
    lane_entries.resize(std::size_t{n} * n);
    for (std::uint32_t i = 0; i < n * n; ++i) lane_entries[i] = entries[std::size_t{i} * kLanes + lane];
    results[lane] = WideExpansion(lane_entries.data(), n);
  }
}

}  // namespace matrix
