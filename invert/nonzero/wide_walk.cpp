#include "invert/nonzero/wide_walk.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "engine/exponent_range.h"
#include "invert/nonzero/walk_visits.h"

namespace matrix {

namespace {

// The walk in the wide type that keeps the literal bits where a prefix may
// overflow, over sets of columns of any width. There a zero factor
// no longer makes a signed zero: an infinite prefix times zero is not a
// number, and so is every total after it. So this walk looks wherever a
// prefix may be infinite. An infinite prefix with a zero left in the rows
// below among its free columns has a term through that zero (any free
// entry lies on some completion): the determinant is not a number. Without
// one, all its terms are non-zero and walked. A prefix the walk leaves as a
// dead end has terms through zeros alone: where some product of it with
// later non-zero factors may overflow, by the rows' largest entries, those
// products are followed until one does, which makes the determinant not a
// number, or none can, as always where no prefix may overflow. The last
// rows are not written out.
class WideWalk {
 public:
  WideWalk(const double* values, const NonZeroPattern& pattern, const WalkReport& report)
      : values_(values),
        pattern_(WithSets(pattern)),
        n_(pattern.n),
        taken_(pattern.n),
        growth_(std::size_t{n_} + 1, 0),
        visits_(report) {
    // growth_[r]: the most the rows from r on can raise a prefix's exponent.
    for (std::uint32_t r = n_; r-- > 0;) {
      ExponentRange row;
      for (std::uint32_t k = pattern_.starts[r]; k < pattern_.starts[r + 1]; ++k) row.Include(values_[k]);
      growth_[r] = growth_[r + 1] + (row.Highest() < row.Lowest() ? 0 : std::max(row.Highest() + 1, 0));
    }
  }

  WideNumber Determinant() {
    const WideNumber det = Descend(0, WideNumber(1.0), false, WideNumber(0.0));
    visits_.Flush();
    return det;
  }

 private:
  WideNumber Descend(std::uint32_t row, WideNumber prefix, bool negative, WideNumber total) {
    if (row == n_) return negative ? total - prefix : total + prefix;
    visits_.Visit();
    for (std::uint32_t k = pattern_.starts[row]; k < pattern_.starts[row + 1]; ++k) {
      const std::uint32_t c = pattern_.columns[k];
      if (taken_.Has(c)) continue;
      const WideNumber next = prefix * WideNumber(values_[k]);
      const bool odd = taken_.Odd(c);
      const bool walked = !next.IsFinite() || MayTakeAny(pattern_, row, taken_.Words(), c);
      taken_.Flip(c);
      bool nan = false;
      if (walked) {
        nan = !next.IsFinite() && ZeroBelow(row + 1);
        if (!nan) total = Descend(row + 1, next, negative != odd, total);
      } else {
        nan = ReachesInfinity(row + 1, next);
      }
      taken_.Flip(c);
      if (nan) return WideNumber(kNotANumber);
      if (Settled(total)) return total;
    }
    return total;
  }

  // Whether a later row's free columns hold a zero.
  bool ZeroBelow(std::uint32_t row) const {
    const std::uint32_t free = n_ - row;
    for (std::uint32_t r = row; r < n_; ++r) {
      std::uint32_t nonzero = 0;
      for (std::uint32_t k = pattern_.starts[r]; k < pattern_.starts[r + 1]; ++k) {
        nonzero += taken_.Has(pattern_.columns[k]) ? 0 : 1;
      }
      if (nonzero < free) return true;
    }
    return false;
  }

  // Whether `prefix`, finite, times the non-zero entries of some later
  // rows in free columns overflows.
  bool ReachesInfinity(std::uint32_t row, WideNumber prefix) {
    if (row == n_ || prefix.TimesPowerOfTwo(growth_[row]).IsFinite()) return false;
    for (std::uint32_t k = pattern_.starts[row]; k < pattern_.starts[row + 1]; ++k) {
      const std::uint32_t c = pattern_.columns[k];
      if (taken_.Has(c)) continue;
      const WideNumber next = prefix * WideNumber(values_[k]);
      if (!next.IsFinite()) return true;
      taken_.Flip(c);
      const bool reaches = ReachesInfinity(row + 1, next);
      taken_.Flip(c);
      if (reaches) return true;
    }
    return false;
  }

  static constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
  const double* values_;
  const NonZeroPattern pattern_;
  std::uint32_t n_;
  TakenColumns taken_;
  std::vector<std::int64_t> growth_;
  VisitCount visits_;
};

}  // namespace

WideNumber OverflowingWalkDeterminant(const double* values, const NonZeroPattern& pattern, const WalkReport& report) {
  return WideWalk(values, pattern, report).Determinant();
}

}  // namespace matrix
