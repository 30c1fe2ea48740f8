/*
 * Computes determinants in plain doubles where a scaling by powers of two allows it, and in the
 * wide type otherwise. A single matrix is scaled first and expanded as one chain of additions; a
 * batch arrives already scaled and goes through a lane kernel. Both paths end in the same step,
 * which takes the scaling's shift back out, or first expands the scaled matrix again in the wide
 * type if its sum is not finite.
 */
#include "invert/expansion/permutation_expansion.h"

#include <vector>

#include "engine/double_bits.h"
#include "engine/step_costs.h"
#include "engine/term_bounds.h"
#include "invert/expansion/double_range.h"
#include "invert/expansion/expansion.h"
#include "invert/expansion/lane_kernel.h"

namespace matrix {

namespace {

std::vector<std::uint32_t> Scratch(std::uint32_t n) { return std::vector<std::uint32_t>(std::size_t{n} * (n + 1)); }

}  // namespace

namespace {

template <typename Number>
Number ExpandIn(const double* entries, std::uint32_t n, WorkProgress* progress) {
  // The expansion is handed only a raw pointer, so this vector must outlive it.
  std::vector<std::uint32_t> scratch = Scratch(n);
  Expansion<Number> expansion(entries, n, scratch.data());
  expansion.ReportTo(progress, kCostPerWideTerm);
  return expansion.Determinant(Number(0.0), Number(1.0));
}

}  // namespace

// Where the bound on the terms keeps every product and total inside the
// normal range, the wide type's tests of its edges are never taken.
WideNumber ExpandWideDeterminant(const double* entries, std::uint32_t n, WorkProgress* progress) {
  // A small enough n settles the choice without scanning the entries for a bound.
  if (n <= kRowsAlwaysInRange || BoundMatrixTerms(entries, n).as_if_unbounded) {
    return WideNumber(ExpandIn<InRangeWideNumber>(entries, n, progress));
  }
  return ExpandIn<WideNumber>(entries, n, progress);
}

WideNumber UnscaledDeterminant(double total, const double* scaled, std::uint32_t n, std::int64_t shift) {
  // The scaled determinant is 2^shift times the original: a total of 40 with shift 3 gives 5.
  if (IsFinite(total)) return WideNumber(total).TimesPowerOfTwo(-shift);
  return ExpandWideDeterminant(scaled, n).TimesPowerOfTwo(-shift);
}

WideNumber ExpandScaledDeterminant(const double* scaled, std::int64_t shift, std::uint32_t n, WorkProgress* progress) {
  std::vector<std::uint32_t> scratch = Scratch(n);
  Expansion<double> expansion(scaled, n, scratch.data());
  expansion.ReportTo(progress, kCostPerTerm);
  return UnscaledDeterminant(expansion.Determinant(0.0, 1.0), scaled, n, shift);
}

WideNumber ExpandDeterminant(const double* entries, std::uint32_t n, WorkProgress* progress) {
  std::vector<double> scaled(std::size_t{n} * n);
  std::int64_t shift = 0;
  if (ScaleIntoDoubleRange(entries, n, 1, scaled.data(), shift)) {
    return ExpandScaledDeterminant(scaled.data(), shift, n, progress);
  }
  // Expands the original entries, so no shift is left to undo.
  return ExpandWideDeterminant(entries, n, progress);
}

void ExpandScaledDeterminants(const double* scaled, std::uint32_t lanes, const std::int64_t* shifts, std::uint32_t n,
                              WideNumber* results, WorkProgress* progress) {
  // Chosen on the first call and kept for later ones.
  static const LaneKernel expand = FastestKernel(kLaneKernels);
  std::vector<std::uint32_t> scratch = Scratch(n);
  double totals[kLanes];
  expand(scaled, lanes, n, scratch.data(), totals, progress, BatchTermCost(lanes));
  std::vector<double> lane_entries(std::size_t{n} * n);
  for (std::uint32_t lane = 0; lane < lanes; ++lane) {
    // The lane's own matrix is needed only where its sum overflowed.
    if (!IsFinite(totals[lane])) {
      // With 8 lanes, entry 5 of lane 3 is read from 5 * 8 + 3 = 43.
      for (std::uint32_t i = 0; i < n * n; ++i) lane_entries[i] = scaled[std::size_t{i} * lanes + lane];
    }
    // For a finite total lane_entries may be stale, but is then not read.
    results[lane] = UnscaledDeterminant(totals[lane], lane_entries.data(), n, shifts[lane]);
  }
}

}  // namespace matrix
