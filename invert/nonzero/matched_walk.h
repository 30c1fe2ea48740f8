// The walk over a matrix's non-zero terms that keeps a perfect matching of
// the rows below each prefix, for any number of rows in any order.
#pragma once

#include <cstdint>

#include "engine/wide_number.h"
#include "invert/nonzero/nonzero_pattern.h"
#include "invert/nonzero/nonzero_walk.h"

namespace matrix {

// The determinant of the matrix of `pattern` over its non-zero terms, as
// WalkDeterminant and WalkWideDeterminant give it without a map, where no
// prefix may overflow; values[k] is its entry in column pattern.columns[k].
double MatchedWalkDeterminant(const double* values, const NonZeroPattern& pattern, const WalkReport& report);
WideNumber MatchedWalkWideDeterminant(const double* values, const NonZeroPattern& pattern, const WalkReport& report);

// Knuth's estimate of the prefixes that walk visits, down up to `probes`
// random paths seeded with `seed`.
double EstimateMatchedPrefixes(const NonZeroPattern& pattern, unsigned probes, std::uint64_t seed);

}  // namespace matrix
