#include "invert/expansion/double_range.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/exponent_range.h"
#include "engine/term_bounds.h"

namespace matrix {

namespace {

// The exponents a non-zero entry may have for plain doubles to take every
// product of up to n entries.
int LowestExponent(std::uint32_t n) { return n > 0 ? -static_cast<int>(1022 / n) : 0; }
int HighestExponent(std::uint32_t n) { return n > 0 ? static_cast<int>(1020 / n) - 1 : 0; }

}  // namespace

bool InDoubleRangeAsItIs(const double* entries, std::size_t count, std::uint32_t factors) {
  ExponentRange range;
  for (std::size_t i = 0; i < count; ++i) range.Include(entries[i]);
  return range.Finite() && range.Lowest() >= LowestExponent(factors) && range.Highest() <= HighestExponent(factors);
}

// Plain doubles give exactly the wide result when every entry is finite,
// the wide type itself rounds as with an unbounded exponent (term_bounds.h),
// and no product of up to n of them can leave double's normal range, where
// it would overflow or round to a denormal: so every non-zero entry's
// exponent must lie in [lowest, highest] below. Sums of such terms then
// differ only by overflowing, which leaves a total that is not finite; the
// callers check that. Multiplying row r by 2^rows[r] and column c by
// 2^columns[c] multiplies every term, every partial sum and the
// determinant by the same power of two, which commutes with rounding to 53
// bits while nothing leaves the range; so a matrix outside the window may
// still be brought into it.

namespace {

// An n x n matrix where it lies: entry (r, c) at entries[(r * n + c) *
// stride].
struct Strided {
  const double* entries;
  std::uint32_t n;
  std::size_t stride;
  double At(std::uint32_t r, std::uint32_t c) const { return entries[(std::size_t{r} * n + c) * stride]; }
  // Calls `visit(r, c, x)` with every non-zero entry x.
  template <typename Visit>
  void ForEachNonZero(const Visit& visit) const {
    for (std::uint32_t r = 0; r < n; ++r) {
      for (std::uint32_t c = 0; c < n; ++c) {
        if (At(r, c) != 0) visit(r, c, At(r, c));
      }
    }
  }
};

// An n x n matrix given by its non-zero entries alone.
struct NonZeros {
  std::uint32_t n;
  const std::uint32_t* starts;
  const std::uint32_t* columns;
  const double* values;
  template <typename Visit>
  void ForEachNonZero(const Visit& visit) const {
    for (std::uint32_t r = 0; r < n; ++r) {
      for (std::uint32_t k = starts[r]; k < starts[r + 1]; ++k) visit(r, columns[k], values[k]);
    }
  }
};

// The power of two each row and each column is multiplied by.
struct LineScales {
  std::vector<int> rows;
  std::vector<int> columns;
};

// Calls `visit(r, c, e)` with the scaled exponent e of every non-zero entry.
template <typename Matrix, typename Visit>
void ForEachExponent(const Matrix& m, const LineScales& scales, const Visit& visit) {
  m.ForEachNonZero([&](std::uint32_t r, std::uint32_t c, double x) {
    visit(r, c, BinaryExponent(x) + scales.rows[r] + scales.columns[c]);
  });
}

template <typename Matrix>
bool Fits(const Matrix& m, const LineScales& scales) {
  const int lowest = LowestExponent(m.n), highest = HighestExponent(m.n);
  bool inside = true;
  ForEachExponent(m, scales,
                  [&](std::uint32_t, std::uint32_t, int e) { inside = inside && e >= lowest && e <= highest; });
  return inside;
}

// The scales that bring the finite matrix `m` into the window, none where
// it fits as it is: the largest entry of each row to 2^0, then that of each
// column, then the whole spread centred in the window. False where even
// those leave it outside.
template <typename Matrix>
bool ChooseScales(const Matrix& m, LineScales& scales) {
  const std::uint32_t n = m.n;
  scales.rows.assign(n, 0);
  scales.columns.assign(n, 0);
  if (Fits(m, scales)) return true;
  const int none = -ExponentRange::kNoExponent;
  std::vector<int> largest(n, none);
  ForEachExponent(m, scales, [&](std::uint32_t r, std::uint32_t, int e) { largest[r] = std::max(largest[r], e); });
  for (std::uint32_t r = 0; r < n; ++r) scales.rows[r] = largest[r] == none ? 0 : -largest[r];
  std::fill(largest.begin(), largest.end(), none);
  ForEachExponent(m, scales, [&](std::uint32_t, std::uint32_t c, int e) { largest[c] = std::max(largest[c], e); });
  for (std::uint32_t c = 0; c < n; ++c) scales.columns[c] = largest[c] == none ? 0 : -largest[c];
  int smallest = 0;
  ForEachExponent(m, scales, [&](std::uint32_t, std::uint32_t, int e) { smallest = std::min(smallest, e); });
  for (int& scale : scales.rows) scale += (LowestExponent(n) + HighestExponent(n) - smallest) / 2;
  return Fits(m, scales);
}

// The sum of all scales, the power of two every term is multiplied by.
std::int64_t Shift(const LineScales& scales) {
  std::int64_t shift = 0;
  for (std::size_t k = 0; k < scales.rows.size(); ++k) shift += std::int64_t{scales.rows[k]} + scales.columns[k];
  return shift;
}

// Exact: the scaled entry is a normal double.
double Scaled(double x, int scale) { return scale == 0 ? x : std::ldexp(x, scale); }

}  // namespace

bool ScaleIntoDoubleRange(const double* entries, std::uint32_t n, std::size_t stride, double* scaled,
                          std::int64_t& shift) {
  const Strided m{entries, n, stride};
  for (std::uint32_t i = 0; i < n * n; ++i) {
    if (!IsFinite(m.At(i / n, i % n))) return false;
  }
  if (n > kRowsAlwaysInRange && !BoundMatrixTerms(entries, n, stride).as_if_unbounded) return false;
  LineScales scales;
  if (!ChooseScales(m, scales)) return false;
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) {
      scaled[(std::size_t{r} * n + c) * stride] = Scaled(m.At(r, c), scales.rows[r] + scales.columns[c]);
    }
  }
  shift = Shift(scales);
  return true;
}

bool ScaleNonZerosIntoDoubleRange(std::uint32_t n, const std::uint32_t* starts, const std::uint32_t* columns,
                                  const double* values, double* scaled, std::int64_t& shift) {
  const NonZeros m{n, starts, columns, values};
  for (std::uint32_t k = 0; k < starts[n]; ++k) {
    if (!IsFinite(values[k])) return false;
  }
  if (n > kRowsAlwaysInRange && !BoundNonZeroTerms(n, starts, values).as_if_unbounded) return false;
  LineScales scales;
  if (!ChooseScales(m, scales)) return false;
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t k = starts[r]; k < starts[r + 1]; ++k) {
      scaled[k] = Scaled(values[k], scales.rows[r] + scales.columns[columns[k]]);
    }
  }
  shift = Shift(scales);
  return true;
}

}  // namespace matrix
