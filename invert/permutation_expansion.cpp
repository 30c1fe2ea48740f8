#include "invert/permutation_expansion.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "invert/expansion_kernel.h"
#include "invert/lane_kernels.h"

namespace matrix {

namespace {

// Whether plain double arithmetic gives exactly the wide result for a
// matrix with these entries: all finite, and no product of up to n of them
// can leave the normal range (where it would overflow, or round to a
// denormal). Sums of such terms differ only by overflowing, which leaves a
// total that is not finite; the caller checks that.
class RangeCheck {
 public:
  void Include(double entry) {
    if (!std::isfinite(entry)) {
      finite_ = false;
      return;
    }
    if (entry == 0.0) return;
    const int exponent = std::ilogb(entry);  // |entry| in [2^e, 2^(e+1))
    if (exponent < lowest_) lowest_ = exponent;
    if (exponent > highest_) highest_ = exponent;
  }

  bool DoublesSuffice(std::uint32_t n) const {
    const long long order = n;
    return finite_ && order * (highest_ + 1) <= 1020 && order * lowest_ >= -1022;
  }

 private:
  bool finite_ = true;
  int lowest_ = 0;
  int highest_ = 0;
};

std::vector<std::uint32_t> Scratch(std::uint32_t n) { return std::vector<std::uint32_t>(std::size_t{n} * (n + 1)); }

WideNumber WideExpansion(const double* entries, std::uint32_t n) {
  std::vector<std::uint32_t> scratch = Scratch(n);
  return Expansion<WideNumber>(entries, n, scratch.data()).Run(WideNumber(0.0), WideNumber(1.0));
}

}  // namespace

WideNumber ExpandDeterminant(const double* entries, std::uint32_t n) {
  RangeCheck range;
  for (std::uint32_t i = 0; i < n * n; ++i) range.Include(entries[i]);
  if (range.DoublesSuffice(n)) {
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
    RangeCheck range;
    for (std::uint32_t i = 0; i < n * n; ++i) range.Include(entries[std::size_t{i} * kLanes + lane]);
    if (range.DoublesSuffice(n) && std::isfinite(totals[lane])) {
      results[lane] = WideNumber(totals[lane]);
      continue;
    }
    lane_entries.resize(std::size_t{n} * n);
    for (std::uint32_t i = 0; i < n * n; ++i) lane_entries[i] = entries[std::size_t{i} * kLanes + lane];
    results[lane] = WideExpansion(lane_entries.data(), n);
  }
}

}  // namespace matrix
