// The inverse by cofactors, every determinant in the literal order of the
// full permutation expansion.
#pragma once

#include "common/element_list.h"
#include "engine/work_progress.h"
#include "invert/determinant_tasks.h"

namespace matrix {

// The inverse of the square matrix `a` (n >= 1) by cofactors: entry (i, j)
// is (-1)^(i+j) times the determinant of the minor without row j and column
// i, divided by the determinant of `a` rounded to a double. The minor is
// laid out transposed (its row r is a column of `a`), which fixes the order
// of its terms. A determinant that is zero or not a number gives a matrix
// with no rows.
// The determinants are spread over the processors the process may use, and
// the threads of other processes in `remote`; with `progress`, the work is
// planned there, planning the minors first, and each part added as it goes.
Matrix Inverse(const Matrix& a, WorkProgress* progress = nullptr, const RemoteThreads* remote = nullptr);

// The same inverse on `threads` threads whatever its size (fewer only when
// there are fewer determinants to share out); the result does not depend
// on their number.
Matrix InverseOnThreads(const Matrix& a, unsigned threads);

}  // namespace matrix
