// The determinant of one matrix by the full permutation expansion.
#pragma once

#include "common/element_list.h"
#include "engine/wide_number.h"

namespace matrix {

// The determinant of the square matrix `m` (n rows, each at least n long)
// by the full permutation expansion: the permutations in lexicographic
// order from the identity to the reversal, each term its sign (from the
// inversions) times the factors by increasing row, the terms added in that
// order to a total that starts at 0. Every operation is rounded to 53 bits
// and the total comes back unrounded, in the wide range. n = 0 gives 1.
// It is computed as an inverse computes it, on the processors the
// process may use.
WideNumber Determinant(const Matrix& m);

}  // namespace matrix
