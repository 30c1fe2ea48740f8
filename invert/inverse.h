#pragma once

#include "common/element_list.h"

namespace matrix {

// The inverse of the square matrix `a` (n >= 1) by cofactors: entry (i, j)
// is (-1)^(i+j) times the determinant of the minor without row j and column
// i, divided by the determinant of `a` rounded to a double. The minor is
// laid out transposed (its row r is a column of `a`), which fixes the order
// of its terms. A determinant that is zero or not a number gives a matrix
// with no rows.
Matrix Inverse(const Matrix& a);

}  // namespace matrix
