// Plain doubles in place of the wide range: where they provably give every
// product and sum of an expansion exactly, and the exact scaling by powers
// of two that brings a matrix there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/strict_double.h"

namespace matrix {

// Brings the n x n matrix with entry (r, c) at entries[(r * n + c) * stride]
// into the range where plain doubles provably give its determinant: each
// row and each column multiplied by a power of two, exactly, and written to
// `scaled` in the same layout. Every term, and so the determinant, of the
// scaled matrix is 2^shift times the original one. False when no scaling is
// found; an entry that is not finite is one reason, a term that may leave
// the wide type's normal range another.
bool ScaleIntoDoubleRange(const double* entries, std::uint32_t n, std::size_t stride, double* scaled,
                          std::int64_t& shift);

// The same for the n x n matrix given by its non-zero entries alone: row
// r's are values[starts[r]] to values[starts[r + 1] - 1], in the columns
// columns[starts[r]] on; the scaled ones go to `scaled` in the same order.
// In time of its non-zero entries.
bool ScaleNonZerosIntoDoubleRange(std::uint32_t n, const std::uint32_t* starts, const std::uint32_t* columns,
                                  const double* values, double* scaled, std::int64_t& shift);

// Whether the `count` entries are finite and plain doubles take every
// product of up to `factors` of them as they are: then ScaleIntoDoubleRange
// takes every matrix of at most `factors` rows made of them as it is.
bool InDoubleRangeAsItIs(const double* entries, std::size_t count, std::uint32_t factors);

}  // namespace matrix
