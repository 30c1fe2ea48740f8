// The permutation expansion over its non-zero terms alone, in the literal
// order, for matrices whose entries are all finite.
//
// Why skipping the zero terms changes no bit. Where every entry is finite
// and no prefix of a term can overflow (term_bounds.h; in plain doubles the
// scaling keeps every product normal), a term with a zero factor (+0 or
// -0) is a signed zero: the other factors' partial products are finite,
// and a finite number times a zero is a zero. The total starts at +0 and is
// never -0: under rounding to nearest x + (-x) is +0 and +0 + (-0) is +0,
// and only -0 + -0 gives -0. Adding a signed zero to a total that is not -0
// leaves it bit for bit. So the literal determinant is the literal sum of
// its non-zero terms, in the same order, each made by the same
// multiplications. An infinity or a not-a-number entry breaks the argument
// (0 times infinity is not a number): such a matrix is never walked. Where
// a prefix may overflow, the wide walk looks at the terms through zeros
// wherever one may meet an infinity.
#pragma once

#include <cstdint>

#include "engine/term_bounds.h"
#include "engine/wide_number.h"
#include "engine/work_progress.h"
#include "invert/nonzero/nonzero_pattern.h"
#include "invert/nonzero/walk_map.h"

namespace matrix {

// The most rows the walk that decides each column on its way takes: its
// sets of columns are single words. Past them it keeps a matching instead.
inline constexpr std::uint32_t kLargestDecidingRows = 64;

// About the prefixes a walk without a map visits, as `probes` random
// paths down its choices estimate them, each the same for the same matrix.
// It tells the work a walk is planned for, never a result.
double EstimateWalkedPrefixes(const NonZeroPattern& pattern, unsigned probes);

// Where a walk tells the work it has done as it goes: with `progress`,
// the prefixes visited at kCostPerWalkedPrefix each and, along a map, the
// terms at kCostPerMappedTerm, through `add`: AddToChain for a single
// determinant, Add for one of many.
struct WalkReport {
  WorkProgress* progress = nullptr;
  void (WorkProgress::*add)(double) = &WorkProgress::Add;
};

// The determinant of the matrix of `pattern`, whose entry (r, c) is
// entries[r * n + c], every entry finite: its non-zero terms, in
// lexicographic order of their permutations, each its factors multiplied
// by increasing row and negated for odd inversions, added to a total that
// starts at +0. In plain doubles the entries must be scaled so that every
// product stays normal (ScaleIntoDoubleRange), and a sum that overflows
// comes back not finite, perhaps before its last term. Along `map` where it
// is complete, else deciding each column on the way, for any number of
// rows.
double WalkDeterminant(const double* entries, const NonZeroPattern& pattern, const WalkMap& map,
                       const WalkReport& report = {});
WideNumber WalkWideDeterminant(const double* entries, const NonZeroPattern& pattern, const WalkMap& map,
                               const WalkReport& report = {});

// The same without a map for the matrix given by its non-zero entries
// alone, values[k] in column pattern.columns[k]: past kLargestDecidingRows
// rows in time of its non-zero entries and its terms, never of all its
// entries.
double WalkNonZeros(const double* values, const NonZeroPattern& pattern, const WalkReport& report = {});
WideNumber WalkWideNonZeros(const double* values, const NonZeroPattern& pattern, const WalkReport& report = {});

}  // namespace matrix
