// What the binary exponents of each row's non-zero entries prove about the
// products and sums of a permutation expansion, whose terms take one factor
// a row, multiplied in row order, in the wide type's range.
//
// Why. Let row r's non-zero entries lie in [2^lo_r, 2^(hi_r + 1)). Rounding
// is monotone and powers of two are exact, so a term's product of its first
// k factors, all non-zero, lies within [2^L_k, 2^U_k], L_k and U_k the
// sums of lo_r and of hi_r + 1 over its first k rows, wherever those stay
// in the range; a zero factor makes it a signed zero from there on, unless
// it meets an infinity, which gives not-a-number.
// - Where every U_k before the last is at most the highest exponent, no
//   prefix overflows: a zero factor always makes a signed zero.
// - Where besides every L_k is at least the lowest normal exponent, every
//   product rounds as with an unbounded exponent, and every term is a
//   multiple of 2^-16434, as every partial total then is: a total below
//   2^-16382 is exact. Past 2^(U_n + 54) a total's last place is four times
//   any term, so no addition can take it further from zero: every U_k + 54
//   at most the highest exponent keeps the totals finite too. So the whole
//   expansion is what it would be with an unbounded exponent, which plain
//   doubles after an exact scaling, or exact integers, may compute.
// - Where no prefix overflows and U_n is at most -16435, every term with
//   non-zero factors rounds to zero at its last factor, at most half the
//   smallest denormal: the expansion is +0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "engine/exponent_range.h"
#include "engine/wide_number.h"

namespace matrix {

// No product of up to this many doubles, nor a total of such products,
// leaves the normal range: 15 (1023 + 1) + 54 and 15 (-1074) are inside it.
inline constexpr std::uint32_t kRowsAlwaysInRange = 15;

struct TermBounds {
  bool prefixes_finite = true;
  bool as_if_unbounded = true;
  bool terms_vanish = false;
};

// The bounds of an expansion of `factors` rows, given its rows in order.
class TermBounder {
 public:
  explicit TermBounder(std::uint32_t factors) : factors_(factors) {}

  // The next row: a row that is not finite proves nothing; one without a
  // non-zero entry makes every prefix through it zero.
  void AddRow(const ExponentRange& row) {
    finite_ = finite_ && row.Finite();
    const bool empty = row.Highest() < row.Lowest();
    low_ += empty ? 0 : row.Lowest();
    high_ += empty ? 0 : row.Highest() + 1;
    lowest_ = std::min(lowest_, low_);
    highest_ = std::max(highest_, high_);
    if (++rows_ < factors_) highest_prefix_ = highest_;
  }

  TermBounds Bounds() const {
    const bool finite = finite_ && highest_prefix_ <= WideNumber::kHighestWideExponent;
    return {finite,
            finite && highest_ + kTotalRoom <= WideNumber::kHighestWideExponent &&
                lowest_ >= WideNumber::kLowestWideExponent,
            finite && factors_ > 0 && high_ <= kVanishing};
  }

 private:
  static constexpr std::int64_t kTotalRoom = 54;
  // Half the smallest denormal, 2^-16434.
  static constexpr std::int64_t kVanishing = WideNumber::kLowestWideExponent - 53;
  static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

  std::uint32_t factors_;
  std::uint32_t rows_ = 0;
  bool finite_ = true;
  std::int64_t low_ = 0, high_ = 0, lowest_ = 0, highest_ = kNone, highest_prefix_ = kNone;
};

// The bounds of the n x n matrix with entry (r, c) at entries[(r * n + c) *
// stride], its rows in order: one pass over its entries.
inline TermBounds BoundMatrixTerms(const double* entries, std::uint32_t n, std::size_t stride = 1) {
  TermBounder bounder(n);
  for (std::uint32_t r = 0; r < n; ++r) {
    ExponentRange row;
    for (std::uint32_t c = 0; c < n; ++c) row.Include(entries[(std::size_t{r} * n + c) * stride]);
    bounder.AddRow(row);
  }
  return bounder.Bounds();
}

// The bounds of the n x n matrix given by its non-zero entries alone, row
// r's being values[starts[r]] to values[starts[r + 1] - 1]: one pass over
// them.
inline TermBounds BoundNonZeroTerms(std::uint32_t n, const std::uint32_t* starts, const double* values) {
  TermBounder bounder(n);
  for (std::uint32_t r = 0; r < n; ++r) {
    ExponentRange row;
    for (std::uint32_t k = starts[r]; k < starts[r + 1]; ++k) row.Include(values[k]);
    bounder.AddRow(row);
  }
  return bounder.Bounds();
}

}  // namespace matrix
