/*
 * Turns doubles into odd integers times powers of two, clearing each row's lowest exponent, then
 * each column's, and keeps the scales and their sum so that results can be scaled back.
 */
#include "invert/exact/integer_form.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace matrix {

namespace {

// Marks a row or column with no non-zero entry, whose scale becomes 0.
constexpr std::int32_t kNoEntry = std::numeric_limits<std::int32_t>::max();

}  // namespace

bool ToIntegerForm(const double* entries, std::uint32_t n, IntegerForm& form) {
  form.n = n;
  form.entries.assign(std::size_t{n} * n, IntegerEntry{});
  form.row_scales.assign(n, 0);
  form.column_scales.assign(n, kNoEntry);
  // Each row's lowest exponent to 0, then each column's.
  for (std::uint32_t r = 0; r < n; ++r) {
    IntegerEntry* row = form.entries.data() + std::size_t{r} * n;
    std::int32_t lowest = kNoEntry;
    for (std::uint32_t c = 0; c < n; ++c) {
      const double x = entries[std::size_t{r} * n + c];
      if (!IsFinite(x)) return false;
      if (x == 0) continue;
      row[c] = Decompose(x);
      lowest = std::min(lowest, row[c].exponent);
    }
    // A row of 0.5 and 6 has exponents -1 and 1, so scale 1 makes it 1 and 12.
    const std::int32_t scale = lowest == kNoEntry ? 0 : -lowest;
    form.row_scales[r] = scale;
    for (std::uint32_t c = 0; c < n; ++c) {
      if (row[c].odd == 0) continue;
      row[c].exponent += scale;
      // Holds the column's minimum, at least 0, until all rows are scaled; negated below, it gives
      // a scale that is never positive.
      form.column_scales[c] = std::min(form.column_scales[c], row[c].exponent);
    }
  }
  for (std::int32_t& scale : form.column_scales) scale = scale == kNoEntry ? 0 : -scale;
  form.shift = 0;
  for (std::uint32_t k = 0; k < n; ++k) form.shift += std::int64_t{form.row_scales[k]} + form.column_scales[k];
  for (std::uint32_t r = 0; r < n; ++r) {
    IntegerEntry* row = form.entries.data() + std::size_t{r} * n;
    for (std::uint32_t c = 0; c < n; ++c) {
      if (row[c].odd != 0) row[c].exponent += form.column_scales[c];
    }
  }
  return true;
}

IntegerEntry Decompose(double x) {
  const DoubleParts parts = Split(x);
  // Trailing zeros move into the exponent: 12 becomes 3 times 2^2. A zero significand would make
  // the shift its full width, which is undefined.
  const int zeros = std::countr_zero(parts.significand);
  return {parts.significand >> zeros, parts.exponent + zeros, parts.negative};
}

std::int64_t MinorShift(const IntegerForm& form, std::uint32_t row, std::uint32_t column) {
  return form.shift - form.row_scales[row] - form.column_scales[column];
}

}  // namespace matrix
