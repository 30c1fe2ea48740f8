#include "invert/permutation_expansion.h"

#include <cmath>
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
  const Number& Run(const Number& zero, const Number& one) {
    total_ = zero;
    std::uint32_t columns[kMaxOrder];
    for (std::uint32_t c = 0; c < n_; ++c) columns[c] = c;
    Descend(0, columns, n_, one, false);
    return total_;
  }

  // Deep enough for any matrix whose expansion could finish.
  static constexpr std::uint32_t kMaxOrder = 32;

 private:
  Number At(std::uint32_t row, std::uint32_t column) const { return Number(entries_[row * n_ + column]); }

  void Add(const Number& term, bool negative) {
    if (negative) {
      total_ = total_ - term;
    } else {
      total_ = total_ + term;
    }
  }

  // `prefix` is the product of the factors of rows before `row`; `free`
  // holds the `count` columns not yet taken, in increasing order.
  void Descend(std::uint32_t row, const std::uint32_t* free, std::uint32_t count, const Number& prefix,
               bool negative) {
    if (count == 0) {
      Add(prefix, negative);
      return;
    }
    if (count == 3) {
      if (negative) {
        LastThree<true>(row, free, prefix);
      } else {
        LastThree<false>(row, free, prefix);
      }
      return;
    }
    std::uint32_t rest[kMaxOrder];
    for (std::uint32_t i = 1; i < count; ++i) rest[i - 1] = free[i];
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i > 0) rest[i - 1] = free[i - 1];  // rest is now free without free[i]
      Descend(row + 1, rest, count - 1, prefix * At(row, free[i]), negative != (i % 2 == 1));
    }
  }

  // The six terms of the last three rows, in their order, with their signs
  // relative to the prefix: + - - + + -.
  template <bool kNegative>
  void LastThree(std::uint32_t row, const std::uint32_t* free, const Number& prefix) {
    const std::uint32_t x = free[0], y = free[1], z = free[2];
    const Number a1x = At(row + 1, x), a1y = At(row + 1, y), a1z = At(row + 1, z);
    const Number a2x = At(row + 2, x), a2y = At(row + 2, y), a2z = At(row + 2, z);
    Number total = total_;
    const auto add = [&total](const Number& term, bool negative) {
      if (negative != kNegative) {
        total = total - term;
      } else {
        total = total + term;
      }
    };
    const Number px = prefix * At(row, x);
    add(px * a1y * a2z, false);
    add(px * a1z * a2y, true);
    const Number py = prefix * At(row, y);
    add(py * a1x * a2z, true);
    add(py * a1z * a2x, false);
    const Number pz = prefix * At(row, z);
    add(pz * a1x * a2y, false);
    add(pz * a1y * a2x, true);
    total_ = total;
  }

  const Entry* entries_;
  std::uint32_t n_;
  Number total_{};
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
  Expansion<LaneVector, LaneVector> expansion(entries, n);
  const LaneVector& totals = expansion.Run(zero, zero + 1.0);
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
