// The permutation expansion of determinants, computed fast and bit for bit
// as the literal algorithm computes it: the same products of the same
// factors, added in the same order. Only work with provably identical
// results is shared (the products of common prefixes, the sign from the
// parity), and the arithmetic runs in plain doubles wherever that provably
// equals the wide range, falling back to the wide type where it might not.
#pragma once

#include <cstdint>

#include "common/wide_number.h"
#include "invert/lane_vector.h"

namespace matrix {

// The determinant of the n x n matrix whose entry (r, c) is
// entries[r * n + c].
WideNumber ExpandDeterminant(const double* entries, std::uint32_t n);

// The determinants of kLanes n x n matrices at once: entry (r, c) of matrix
// l is entries[(r * n + c) * kLanes + l], and its determinant goes to
// results[l].
void ExpandDeterminants(const double* entries, std::uint32_t n, WideNumber* results);

}  // namespace matrix
