// Roughly a determinant, for guessing where a chain of additions will be,
// never for its bits.
#pragma once

#include <cstddef>

namespace matrix {

// Roughly the determinant of the k x k matrix whose entry (r, c) is
// a[r * k + c], by elimination with partial pivoting, in a fraction of the
// time its expansion takes; `a` is overwritten.
double RoughDeterminant(double* a, std::size_t k);

}  // namespace matrix
