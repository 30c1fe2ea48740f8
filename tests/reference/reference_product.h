// The product written as the plain statement of its algorithm. It is slow;
// the program's own computation must match it bit for bit, and the tests and
// benchmarks hold it to that.
#pragma once

#include "common/element_list.h"
#include "engine/wide_number.h"

namespace matrix::reference {

// Row by row, column by column: each entry a sum that starts at 0 and adds
// b[j][k] * a[i][j] for j = 0, 1, ..., every operation rounded to 53 bits in
// the wide range, the finished sum stored as a double.
Matrix Multiply(const Matrix& a, const Matrix& b);

}  // namespace matrix::reference
