// Whether the permanent of an integer form's magnitudes is at most 2^53,
// which makes the literal expansion of its matrix exact (integer_form.h).
#pragma once

#include <cstdint>

#include "invert/exact/integer_form.h"

namespace matrix {

// What is proven of the permanent of an integer form's magnitudes: that
// it is 0, every term having a zero factor; that it is at most 2^53; or
// neither.
enum class PermanentSize { kZero, kWithinDouble, kUnproven };

// kWithinDouble only where the permanent of |m| provably is at most 2^53:
// a product of row sums, of column sums, or n! times the product of the
// rows' largest entries, shows it, or the permanent itself, counted over
// the sets of columns the first rows may take, within a bound on the work;
// kZero where it is 0. kUnproven where one term alone already exceeds
// 2^53, and where the work would pass that bound.
PermanentSize BoundPermanent(const IntegerForm& form);

// Whether the permanent of the form without row `row` and column
// `column`, itself an integer form of that minor, is proven 0 or at most
// 2^53.
bool MinorPermanentWithinDouble(const IntegerForm& form, std::uint32_t row, std::uint32_t column);

// Roughly the nanoseconds BoundPermanent takes at most on an n x n
// form: its count over the sets of columns, where no bound proves it. It
// decides how many threads plan the minors, never a result.
double PermanentCountCost(std::uint32_t n);

// True where no (n - 1) x (n - 1) minor of the n x n matrix whose entry
// (r, c) is entries[r * n + c] can be within, under any integer form, at a
// glance, but for one whose permanent is 0: every entry is finite, and the
// smallest odd parts of the non-zero entries of any n - 1 of its rows
// multiply to more than 2^53. Typed decimals are such entries.
bool NoMinorWithinDouble(const double* entries, std::uint32_t n);

}  // namespace matrix
