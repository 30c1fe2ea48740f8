// The first stage of an inverse: the determinants it needs, that of the
// matrix and those of its n² minors, each assigned the way it will be
// computed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/element_list.h"
#include "engine/wide_number.h"
#include "engine/work_progress.h"
#include "invert/exact/integer_form.h"
#include "invert/nonzero/nonzero_pattern.h"

namespace matrix {

// How a determinant is computed: exactly, where its expansion provably
// rounds nowhere; as +0 at once, where every term has a zero factor or
// rounds to zero; by a
// walk over its non-zero terms alone, where that costs less than all of
// them; by the expansion in plain doubles, after scaling it into their
// range; or by the expansion in the wide type.
enum class DeterminantWay { kExact, kZero, kNonZero, kDoubles, kWide };

// How one determinant, the matrix's or a minor's, is computed: its way;
// an exact minor with the shift of an integer form under which its
// expansion provably rounds nowhere; a walked one with its walk's cost in
// nanoseconds and whether its map can be drawn.
//
// | way      | folder              | cost (determinant_costs.h)          |
// |----------|---------------------|-------------------------------------|
// | kExact   | invert/exact/       | microseconds, left out              |
// | kZero    |                     | none                                |
// | kNonZero | invert/nonzero/     | walk_cost                           |
// | kDoubles | invert/expansion/,  | MinorExpansionCost, and the matrix's|
// |          | invert/chain/       | MatrixExpansionCost                 |
// | kWide    | invert/expansion/   | the same, at the wide type's cost   |
struct PlannedWay {
  DeterminantWay way = DeterminantWay::kWide;
  std::int64_t exact_shift = 0;
  double walk_cost = 0;
  bool mapped = false;
};

struct DeterminantPlan {
  std::uint32_t n = 0;
  // The matrix, row by row, and the way of its own determinant.
  std::vector<double> entries;
  PlannedWay matrix;
  // Computed exactly: the matrix's integer form, and its determinant, known
  // at once. A zero one leaves no minor to compute.
  IntegerForm form;
  WideNumber exact;
  // In doubles, and walked where they can take it: the matrix scaled into
  // their range, whose terms are 2^shift times the matrix's.
  std::vector<double> scaled;
  std::int64_t shift = 0;
  // Walked or not, the steps drawing its map took.
  double count_steps = 0;
  // minors[e] serves the entry e = i * n + j; none where the plan is of the
  // matrix's determinant alone or the matrix is exactly or structurally
  // singular.
  std::vector<PlannedWay> minors;
  // Past the rows a map takes, where the minors may be walked: the
  // matrix's pattern, and its non-zero entries column by column as
  // pattern.rows lists them, from which each minor is planned and walked in
  // time of its non-zero entries, never laid out.
  bool nonzero_minors = false;
  NonZeroPattern pattern;
  std::vector<double> column_values;
};

// The plan of every determinant the inverse of the square matrix `a` needs.
// With `progress`, planning the minors is planned there and each part
// added as it goes.
DeterminantPlan PlanInverse(const Matrix& a, WorkProgress* progress = nullptr);

// The plan of the square matrix `m`'s own determinant alone.
DeterminantPlan PlanDeterminant(const Matrix& m);

// Writes the minor for entry e = i * n + j to out[(r * (n - 1) + c) *
// stride]: its row r is the column k of the matrix (the r-th one other than
// i) without its entry in row j.
void LayMinor(const DeterminantPlan& plan, std::uint32_t e, double* out, std::size_t stride);

// The same minor given by its non-zero entries alone, where
// plan.nonzero_minors: its pattern, and its entries in the pattern's order.
struct NonZeroMinor {
  NonZeroPattern pattern;
  std::vector<double> values;
};
NonZeroMinor MinorOfNonZeros(const DeterminantPlan& plan, std::uint32_t e);

}  // namespace matrix
