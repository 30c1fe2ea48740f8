#include "invert/expansion/double_range.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/exponent_range.h"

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

// Plain doubles give exactly the wide result when every entry is finite and
// no product of up to n of them can leave the normal range, where it would
// overflow or round to a denormal: so every non-zero entry's exponent must
// lie in [lowest, highest] below. Sums of such terms then differ only by
// overflowing, which leaves a total that is not finite; the callers check
// that. Multiplying row r by 2^row[r] and column c by 2^column[c] multiplies
// every term, every partial sum and the determinant by the same power of
// two, which commutes with rounding to 53 bits while nothing leaves the
// range; so a matrix outside the window may still be brought into it.
bool ScaleIntoDoubleRange(const double* entries, std::uint32_t n, std::size_t stride, double* scaled,
                          std::int64_t& shift) {
  const auto at = [&](std::uint32_t r, std::uint32_t c) { return entries[(std::size_t{r} * n + c) * stride]; };
  const int lowest = LowestExponent(n);
  const int highest = HighestExponent(n);
  // The scale of each row and each column, then room for a largest
  // exponent per row or column.
  std::vector<int> scales(3 * std::size_t{n}, 0);
  int* row = scales.data();
  int* column = row + n;
  int* largest = column + n;
  // Calls `visit` with the scaled exponent of every non-zero entry.
  const auto for_each_exponent = [&](auto visit) {
    for (std::uint32_t r = 0; r < n; ++r) {
      for (std::uint32_t c = 0; c < n; ++c) {
        if (at(r, c) != 0) visit(r, c, BinaryExponent(at(r, c)) + row[r] + column[c]);
      }
    }
  };
  const auto fits = [&] {
    bool inside = true;
    for_each_exponent([&](std::uint32_t, std::uint32_t, int e) { inside = inside && e >= lowest && e <= highest; });
    return inside;
  };

  for (std::uint32_t i = 0; i < n * n; ++i) {
    if (!IsFinite(at(i / n, i % n))) return false;
  }
  if (!fits()) {
    // The largest entry of each row to 2^0, then that of each column, then
    // the whole spread centred in the window.
    const int none = -ExponentRange::kNoExponent;
    std::fill(largest, largest + n, none);
    for_each_exponent([&](std::uint32_t r, std::uint32_t, int e) { largest[r] = std::max(largest[r], e); });
    for (std::uint32_t r = 0; r < n; ++r) row[r] = largest[r] == none ? 0 : -largest[r];
    std::fill(largest, largest + n, none);
    for_each_exponent([&](std::uint32_t, std::uint32_t c, int e) { largest[c] = std::max(largest[c], e); });
    for (std::uint32_t c = 0; c < n; ++c) column[c] = largest[c] == none ? 0 : -largest[c];
    int smallest = 0;
    for_each_exponent([&](std::uint32_t, std::uint32_t, int e) { smallest = std::min(smallest, e); });
    for (std::uint32_t r = 0; r < n; ++r) row[r] += (lowest + highest - smallest) / 2;
    if (!fits()) return false;
  }

  shift = 0;
  for (std::uint32_t k = 0; k < n; ++k) shift += std::int64_t{row[k]} + column[k];
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) {
      // Exact: the scaled entry is a normal double.
      scaled[(std::size_t{r} * n + c) * stride] = std::ldexp(at(r, c), row[r] + column[c]);
    }
  }
  return true;
}

}  // namespace matrix
