// Whether the permanent of an integer form's magnitudes is at most 2^53,
// which makes the literal expansion of its matrix exact (integer_form.h).
#pragma once

#include <cstdint>

#include "invert/exact/integer_form.h"

namespace matrix {

// True only where the permanent of |m| provably is at most 2^53: a product
// of row sums, of column sums, or n! times the product of the rows' largest
// entries, shows it, or the permanent itself, counted over the sets of
// columns the first rows may take, within a bound on the work. False where
// one term alone already exceeds 2^53, and where the work would pass that
// bound.
bool PermanentWithinDouble(const IntegerForm& form);

// The same for the form without row `row` and column `column`, itself an
// integer form of that minor.
bool MinorPermanentWithinDouble(const IntegerForm& form, std::uint32_t row, std::uint32_t column);

// Roughly the nanoseconds PermanentWithinDouble takes at most on an n x n
// form: its count over the sets of columns, where no bound proves it. It
// decides how many threads plan the minors, never a result.
double PermanentCountCost(std::uint32_t n);

// True where no (n - 1) x (n - 1) minor of the n x n matrix whose entry
// (r, c) is entries[r * n + c] can be within, under any integer form, at a
// glance: every entry is finite and non-zero, and the smallest odd parts of
// any n - 1 of its rows multiply to more than 2^53. Typed decimals are such
// entries.
bool NoMinorWithinDouble(const double* entries, std::uint32_t n);

}  // namespace matrix
