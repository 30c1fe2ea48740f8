// The permutation expansion of determinants, computed fast and bit for bit
// as the literal algorithm computes it: the same products of the same
// factors, added in the same order. Only work with provably identical
// results is shared (the products of common prefixes, the sign from the
// parity), and the arithmetic runs in plain doubles wherever that provably
// equals the wide range, after an exact scaling of rows and columns by
// powers of two where that helps, falling back to the wide type where it
// might not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/wide_number.h"
#include "engine/work_progress.h"
#include "invert/expansion/lane_vectors.h"

namespace matrix {

// The terms of an n x n expansion, n!.
inline double ExpansionTerms(std::uint32_t n) { return n <= 1 ? 1 : n * ExpansionTerms(n - 1); }

// The determinant of the n x n matrix whose entry (r, c) is
// entries[r * n + c]. With `progress` its single chain of additions is
// added there as it goes, in the costs of engine/step_costs.h.
WideNumber ExpandDeterminant(const double* entries, std::uint32_t n, WorkProgress* progress = nullptr);

// The same for a matrix that ScaleIntoDoubleRange has brought into the
// double range as `scaled`, with `shift`.
WideNumber ExpandScaledDeterminant(const double* scaled, std::int64_t shift, std::uint32_t n,
                                   WorkProgress* progress = nullptr);

// The determinant of the original matrix from `total`, the sum in plain
// doubles of the expansion of `scaled`, made by ScaleIntoDoubleRange with
// `shift`: where that sum overflowed, the scaled matrix in the wide type
// gives the scaled determinant exactly.
WideNumber UnscaledDeterminant(double total, const double* scaled, std::uint32_t n, std::int64_t shift);

// The determinants of `lanes` n x n matrices at once, kLanes or
// kPartLanes of them, each brought into the double range by
// ScaleIntoDoubleRange: entry (r, c) of matrix l is scaled[(r * n + c) *
// lanes + l] and its shift shifts[l]; the determinant of the original
// matrix goes to results[l]. With `progress` the work is added there as it
// goes.
void ExpandScaledDeterminants(const double* scaled, std::uint32_t lanes, const std::int64_t* shifts, std::uint32_t n,
                              WideNumber* results, WorkProgress* progress = nullptr);

// The determinant in the wide type throughout, for a matrix that no
// scaling brings into the double range; `progress` as for
// ExpandDeterminant.
WideNumber ExpandWideDeterminant(const double* entries, std::uint32_t n, WorkProgress* progress = nullptr);

}  // namespace matrix
