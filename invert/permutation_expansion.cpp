#include "invert/permutation_expansion.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace matrix {

namespace {

// The permutations are enumerated depth first, each position taking the
// columns still free in increasing order: that is lexicographic order. A
// term's product is built left to right, so every prefix product is shared
// by all the terms that begin with it. Choosing the column of rank i among
// the free ones adds i inversions, so the parity travels down the recursion;
// the sign is applied by subtracting instead of adding, which is exact
// because rounding is symmetric.
template <typename Number, typename Entry>
class Expansion {
 public:
  Expansion(const Entry* entries, std::uint32_t n) : entries_(entries), n_(n) {}

  // The determinant in every lane; `zero` and `one` are 0.0 and 1.0 in
  // every lane.
  Number Run(Number zero, Number one) {
    // The free columns of each row: n for the first, fewer further down.
    free_.assign(std::size_t{n_} * (n_ + 1), 0);
    for (std::uint32_t c = 0; c < n_; ++c) free_[c] = c;
    return Descend(0, n_, one, false, zero);
  }

 private:
  Number At(std::uint32_t row, std::uint32_t column) const { return Number(entries_[row * n_ + column]); }

  // Adds the terms that begin with `prefix`, the product of the factors of
  // the rows before `row`, to `total` and returns it; the `count` columns
  // not yet taken are the row's free list, in increasing order. The total
  // travels by value so that a single chain of additions stays in registers.
  Number Descend(std::uint32_t row, std::uint32_t count, Number prefix, bool negative, Number total) {
    const std::uint32_t* free = FreeColumns(row);
    if (count == 0) return negative ? total - prefix : total + prefix;
    if (count == 3) return LastThree(row, free, prefix, negative, total);
    std::uint32_t* rest = FreeColumns(row + 1);
    for (std::uint32_t i = 1; i < count; ++i) rest[i - 1] = free[i];
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i > 0) rest[i - 1] = free[i - 1];  // rest is now free without free[i]
      const Number next = prefix * At(row, free[i]);
      const bool flipped = negative != (i % 2 == 1);
      // The last three rows are written out rather than recursed into.
      total = count == 4 ? LastThree(row + 1, rest, next, flipped, total)
                         : Descend(row + 1, count - 1, next, flipped, total);
    }
    return total;
  }

  std::uint32_t* FreeColumns(std::uint32_t row) { return free_.data() + std::size_t{row} * n_; }

  Number LastThree(std::uint32_t row, const std::uint32_t* free, Number prefix, bool negative, Number total) const {
    return negative ? LastThree<true>(row, free, prefix, total) : LastThree<false>(row, free, prefix, total);
  }

  // The six terms of the last three rows, in their order, with their signs
  // relative to the prefix: + - - + + -.
  template <bool kNegative>
  Number LastThree(std::uint32_t row, const std::uint32_t* free, Number prefix, Number total) const {
    const std::uint32_t x = free[0], y = free[1], z = free[2];
    const Number a1x = At(row + 1, x), a1y = At(row + 1, y), a1z = At(row + 1, z);
    const Number a2x = At(row + 2, x), a2y = At(row + 2, y), a2z = At(row + 2, z);
    const auto add = [&total](Number term, bool negative) {
      total = negative != kNegative ? total - term : total + term;
    };
    const Number px = prefix * At(row, x);
    const Number py = prefix * At(row, y);
    const Number pz = prefix * At(row, z);
    const Number t0 = px * a1y * a2z, t1 = px * a1z * a2y;
    const Number t2 = py * a1x * a2z, t3 = py * a1z * a2x;
    const Number t4 = pz * a1x * a2y, t5 = pz * a1y * a2x;
    add(t0, false);
    add(t1, true);
    add(t2, true);
    add(t3, false);
    add(t4, false);
    add(t5, true);
    return total;
  }

  const Entry* entries_;
  std::uint32_t n_;
  std::vector<std::uint32_t> free_;
};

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

WideNumber WideExpansion(const double* entries, std::uint32_t n) {
  return Expansion<WideNumber, double>(entries, n).Run(WideNumber(0.0), WideNumber(1.0));
}

}  // namespace

WideNumber ExpandDeterminant(const double* entries, std::uint32_t n) {
  RangeCheck range;
  for (std::uint32_t i = 0; i < n * n; ++i) range.Include(entries[i]);
  if (range.DoublesSuffice(n)) {
    const double total = Expansion<double, double>(entries, n).Run(0.0, 1.0);
    if (std::isfinite(total)) return WideNumber(total);
  }
  return WideExpansion(entries, n);
}

void ExpandDeterminants(const LaneVector* entries, std::uint32_t n, WideNumber* results) {
  const LaneVector zero = {};
  const LaneVector totals = Expansion<LaneVector, LaneVector>(entries, n).Run(zero, zero + 1.0);
  std::vector<double> lane_entries;
  for (std::uint32_t lane = 0; lane < kLanes; ++lane) {
    RangeCheck range;
    for (std::uint32_t i = 0; i < n * n; ++i) range.Include(entries[i][lane]);
    if (range.DoublesSuffice(n) && std::isfinite(totals[lane])) {
      results[lane] = WideNumber(totals[lane]);
      continue;
    }
    lane_entries.resize(std::size_t{n} * n);
    for (std::uint32_t i = 0; i < n * n; ++i) lane_entries[i] = entries[i][lane];
    results[lane] = WideExpansion(lane_entries.data(), n);
  }
}

}  // namespace matrix
