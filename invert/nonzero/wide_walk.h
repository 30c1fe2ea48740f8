// The walk over a matrix's non-zero terms in the wide type that keeps the
// literal bits where a prefix may overflow, for any number of rows.
#pragma once

#include "engine/wide_number.h"
#include "invert/nonzero/nonzero_pattern.h"
#include "invert/nonzero/nonzero_walk.h"

namespace matrix {

// The determinant of the matrix of `pattern`, every entry finite, as the
// literal order gives it wherever its prefixes may overflow; values[k] is
// its entry in column pattern.columns[k].
WideNumber OverflowingWalkDeterminant(const double* values, const NonZeroPattern& pattern, const WalkReport& report);

}  // namespace matrix
