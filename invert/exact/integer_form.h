// A matrix of doubles as integers: each row and each column multiplied by
// the power of two that makes every entry an integer, exactly.
//
// Why the literal expansion of a matrix M is then exact wherever the
// permanent P of |m| is at most 2^53, for m[r][c] = M[r][c] 2^(s_r + t_c)
// and S the sum of all s_r and t_c. Every term takes each row and each
// column once, so every term is ±(its integer product) 2^-S.
// - A term whose factors are all non-zero: its partial products are
//   integers times powers of two, whose integer part, a product of some of
//   its integer factors, is at most the whole product, at most P (every
//   factor left is an integer of magnitude 1 or more). 53 bits hold it, so
//   every multiplication is exact, where nothing overflows or underflows on
//   the way: the wide type's range holds that only where the bounds of
//   term_bounds.h prove it, which the callers check.
// - A term with a zero factor is a zero from there on, whatever came
//   before, with the sign its factors give.
// - Every partial total is an integer multiple of 2^-S of magnitude at
//   most P 2^-S: every addition is exact.
// So the total is det(m) 2^-S exactly, and a zero total is +0: the total
// starts at +0, and rounding to nearest makes x + (-x) and +0 + (-0) both
// +0. An infinity or a not-a-number entry has no integer form.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/double_bits.h"

namespace matrix {

// ±odd 2^exponent, odd an odd integer below 2^53; zero when odd is 0.
struct IntegerEntry {
  std::uint64_t odd = 0;
  std::int32_t exponent = 0;
  bool negative = false;
};

struct IntegerForm {
  std::uint32_t n = 0;
  std::vector<IntegerEntry> entries;  // m[r][c] at r * n + c, exponents at least 0
  std::vector<std::int32_t> row_scales;
  std::vector<std::int32_t> column_scales;
  // The sum of every row's and column's scale: the determinant of the
  // matrix is det(m) 2^-shift.
  std::int64_t shift = 0;
};

// A finite non-zero double as ±odd 2^exponent, exactly.
IntegerEntry Decompose(double x);

// The integer form of the n x n matrix whose entry (r, c) is
// entries[r * n + c]: each row scaled as little as makes its entries
// integers, then each column as little as keeps them so, which may divide
// by a power of two. False when an entry is not finite.
bool ToIntegerForm(const double* entries, std::uint32_t n, IntegerForm& form);

// The shift of the form without row `row` and column `column`, which is an
// integer form of that minor, in either layout.
std::int64_t MinorShift(const IntegerForm& form, std::uint32_t row, std::uint32_t column);

}  // namespace matrix
