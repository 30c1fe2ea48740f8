// The determinant and the inverse written as the plain statement of their
// algorithms, one literal step after another. They are slow; the program's
// own computation must match them bit for bit, and the tests and benchmarks hold
// it to that.
#pragma once

#include "common/element_list.h"
#include "engine/wide_number.h"

namespace matrix::reference {

// The permutations in lexicographic order, from the identity to the
// reversal; each term starts at 1, is multiplied by -1 once per inversion,
// then by its factors by increasing row, and is added to a total that starts
// at 0. Every operation rounded to 53 bits in the wide range; the total
// comes back unrounded.
WideNumber Determinant(const Matrix& m);

// The same determinant, leaving out only what provably changes no bit of
// it, where every entry is finite: the terms below a prefix too small for
// any of them not to round to zero, by the rows' largest entries, and
// below one whose rows left have no matching to its free columns through
// non-zero entries and that is too small to overflow before a zero (each
// of them a signed zero, which leaves the total as it is, +0 never meeting
// -0 alone); and every term after the total is not a number. It takes about
// as long as the terms of non-zero factors, far beyond the full expansion.
WideNumber SparseDeterminant(const Matrix& m);

// Entry (i, j) is the determinant of the minor whose row r is column k of
// `a` (k != i) without its entry in row j, divided by the determinant of `a`
// rounded to a double, negated where i + j is odd. Each minor is a Matrix of
// its own, built and cleared for every entry.
Matrix Inverse(const Matrix& a);

}  // namespace matrix::reference
