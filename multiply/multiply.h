// The matrix product, in the literal order of its sums.
#pragma once

#include "common/element_list.h"
#include "engine/work_progress.h"

namespace matrix {

// The product of `a` (r rows of n numbers) and `b` (n rows of m numbers):
// entry (i, k) is (((0 + b[0][k]*a[i][0]) + b[1][k]*a[i][1]) + ...), each
// operation rounded to 53 bits in a range no product or partial sum can
// leave, and only the finished sum stored as a double.
// Large products are spread over the processors the process may use; with
// `progress`, the work is planned there and each part added as it ends.
Matrix Multiply(const Matrix& a, const Matrix& b, WorkProgress* progress = nullptr);

// The same product on `threads` threads whatever its size (fewer only when
// it has fewer blocks); the result does not depend on their number.
Matrix MultiplyOnThreads(const Matrix& a, const Matrix& b, unsigned threads);

}  // namespace matrix
