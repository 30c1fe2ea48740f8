// The permutation expansion over its non-zero terms alone, in the literal
// order, for matrices whose entries are all finite.
//
// Why skipping the zero terms changes no bit. Where every entry is finite,
// a term with a zero factor (+0 or -0) is a signed zero: the other
// factors' partial products are finite (the wide exponent range never
// overflows; in plain doubles the scaling keeps every product normal), and
// a finite number times a zero is a zero. The total starts at +0 and is
// never -0: under rounding to nearest x + (-x) is +0 and +0 + (-0) is +0,
// and only -0 + -0 gives -0. Adding a signed zero to a total that is not -0
// leaves it bit for bit. So the literal determinant is the literal sum of
// its non-zero terms, in the same order, each made by the same
// multiplications. An infinity or a not-a-number entry breaks the argument
// (0 times infinity is not a number): such a matrix is never walked.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/wide_number.h"
#include "engine/work_progress.h"

namespace matrix {

// The most rows a walk takes: its sets of columns are bit masks.
inline constexpr std::uint32_t kLargestWalkedRows = 64;

// Rough costs on one processor, in nanoseconds: a prefix the walk visits,
// and a step of its count. They decide which way a determinant takes, how
// many threads run and what the progress line says, never a result.
inline constexpr double kCostPerWalkedPrefix = 2.5;
inline constexpr double kCostPerCountStep = 20;

// Where an n x n matrix's non-zero entries are, as the walk reads them.
struct NonZeroPattern {
  std::uint32_t n = 0;
  // Row r's non-zero columns, in increasing order, are
  // columns[starts[r]] to columns[starts[r + 1] - 1].
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> columns;
  // required[r]: the columns whose last non-zero entry is in row r or
  // above, which the rows up to r must have taken, or no later row can.
  std::vector<std::uint64_t> required;
  // Row r's non-zero columns as a set, and the rows with a non-zero entry
  // in column c, in increasing order: rows[row_starts[c]] to
  // rows[row_starts[c + 1] - 1].
  std::vector<std::uint64_t> row_sets;
  std::vector<std::uint32_t> row_starts;
  std::vector<std::uint32_t> rows;
};

// The pattern of the n x n matrix whose entry (r, c) is entries[r * n + c],
// n <= kLargestWalkedRows.
NonZeroPattern FindPattern(const double* entries, std::uint32_t n);

// What a walk comes to: the prefixes it visits (the partial products of every
// row but the last three that some column of the rows below may still complete,
// as the walk finds them) and its terms, the non-zero terms of the expansion.
// Both exact while below 2^53. `complete` is false where counting them would
// pass its bound on the work, and the figures are then meaningless.
// `steps` is the work the count took, or would have passed its bound with.
struct WalkCount {
  double prefixes = 0;
  double terms = 0;
  double steps = 0;
  bool complete = false;
};

// Counts the walk of `pattern` row by row over the sets of columns the rows
// so far have taken, in at most about `budget` steps.
WalkCount CountWalk(const NonZeroPattern& pattern, double budget);

// The determinant of the matrix of `pattern`, whose entry (r, c) is
// entries[r * n + c], every entry finite: its non-zero terms, in
// lexicographic order of their permutations, each its factors multiplied
// by increasing row and negated for odd inversions, added to a total that
// starts at +0. In plain doubles the entries must be scaled so that every
// product stays normal (ScaleIntoDoubleRange); a sum that overflows comes
// back not finite.
// With `report.progress`, the prefixes visited are added there as the walk
// goes, at kCostPerWalkedPrefix each, through `report.add`: AddToChain for
// a single determinant, Add for one of many.
struct WalkReport {
  WorkProgress* progress = nullptr;
  void (WorkProgress::*add)(double) = &WorkProgress::Add;
};
double WalkDeterminant(const double* entries, const NonZeroPattern& pattern, const WalkReport& report = {});
WideNumber WalkWideDeterminant(const double* entries, const NonZeroPattern& pattern, const WalkReport& report = {});

}  // namespace matrix
