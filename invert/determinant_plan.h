// The first stage of an inverse: the determinants it needs, that of the
// matrix and those of its n² minors, each assigned the way it will be
// computed, and what computing them all costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/element_list.h"
#include "engine/wide_number.h"
#include "invert/exact/integer_form.h"

namespace matrix {

// How a determinant is computed: exactly, where its expansion provably
// rounds nowhere; by the expansion in plain doubles, after scaling it into
// their range; or by the expansion in the wide type.
enum class DeterminantWay { kExact, kDoubles, kWide };

struct DeterminantPlan {
  std::uint32_t n = 0;
  // The matrix, row by row.
  std::vector<double> entries;
  DeterminantWay matrix_way = DeterminantWay::kWide;
  // Computed exactly: the matrix's integer form, and its determinant, known
  // at once. A zero one leaves no minor to compute.
  IntegerForm form;
  WideNumber exact;
  // In doubles: the matrix scaled into their range, whose terms are
  // 2^shift times the matrix's.
  std::vector<double> scaled;
  std::int64_t shift = 0;
  // The minors, each as e = i * n + j for the entry (i, j) it serves, by
  // the way each is computed; an exact one with the shift of an integer
  // form under which its expansion provably rounds nowhere.
  std::vector<std::uint32_t> minors_exact;
  std::vector<std::int64_t> exact_shifts;
  std::vector<std::uint32_t> minors_in_doubles;
  std::vector<std::uint32_t> minors_in_wide;
};

// The plan for the square matrix `a`.
DeterminantPlan PlanDeterminants(const Matrix& a);

// Writes the minor for entry e = i * n + j to out[(r * (n - 1) + c) *
// stride]: its row r is the column k of the matrix (the r-th one other than
// i) without its entry in row j.
void LayMinor(const DeterminantPlan& plan, std::uint32_t e, double* out, std::size_t stride);

// What computing every determinant of `plan` takes, in nanoseconds on one
// processor, with the matrix's own chain shared among threads or not: all
// of it, and the part that is one chain no other thread can take a share
// of. Such figures decide how many threads run and what the progress line
// says, never a result.
struct DeterminantCosts {
  double total = 0;
  double chain = 0;
};
DeterminantCosts EstimateCosts(const DeterminantPlan& plan, bool chain_shared);

}  // namespace matrix
