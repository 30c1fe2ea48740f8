#include "invert/determinant_plan.h"

#include <numeric>

#include "invert/chain/blocked_chain.h"
#include "invert/exact/exact_determinant.h"
#include "invert/exact/permanent_bound.h"
#include "invert/expansion/double_range.h"
#include "invert/expansion/permutation_expansion.h"

namespace matrix {

namespace {

void PlanMatrix(DeterminantPlan& plan) {
  if (FindExactForm(plan.entries.data(), plan.n, plan.form)) {
    plan.matrix_way = DeterminantWay::kExact;
    plan.exact = ExactDeterminant(plan.form);
    return;
  }
  plan.scaled.resize(plan.entries.size());
  if (ScaleIntoDoubleRange(plan.entries.data(), plan.n, 1, plan.scaled.data(), plan.shift)) {
    plan.matrix_way = DeterminantWay::kDoubles;
  } else {
    plan.scaled.clear();
  }
}

// Where the matrix's expansion rounds nowhere, so does that of every minor
// at a non-zero entry under the matrix's own form: its permanent is at
// most the matrix's, the others in its column adding to it. A minor at a
// zero entry is looked at under that form, then under its own.
void PlanExactMinors(DeterminantPlan& plan, std::vector<std::uint32_t>& others) {
  const std::uint32_t n = plan.n, m = n - 1;
  std::vector<double> minor(std::size_t{m} * m);
  IntegerForm form;
  for (std::uint32_t e = 0; e < n * n; ++e) {
    const std::uint32_t i = e / n, j = e % n;
    if (plan.matrix_way == DeterminantWay::kExact &&
        (plan.entries[std::size_t{j} * n + i] != 0 || MinorPermanentWithinDouble(plan.form, j, i))) {
      plan.minors_exact.push_back(e);
      plan.exact_shifts.push_back(MinorShift(plan.form, j, i));
      continue;
    }
    LayMinor(plan, e, minor.data(), 1);
    if (FindExactForm(minor.data(), m, form)) {
      plan.minors_exact.push_back(e);
      plan.exact_shifts.push_back(form.shift);
    } else {
      others.push_back(e);
    }
  }
}

}  // namespace

DeterminantPlan PlanDeterminants(const Matrix& a) {
  DeterminantPlan plan;
  const std::uint32_t n = plan.n = a.Count();
  plan.entries.resize(std::size_t{n} * n);
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) plan.entries[std::size_t{r} * n + c] = a.At(r).At(c);
  }
  PlanMatrix(plan);
  if (plan.matrix_way == DeterminantWay::kExact && plan.exact.IsZero()) return plan;
  std::vector<std::uint32_t> others;
  if (plan.matrix_way != DeterminantWay::kExact && NoMinorWithinDouble(plan.entries.data(), n)) {
    others.resize(std::size_t{n} * n);
    std::iota(others.begin(), others.end(), 0u);
  } else {
    PlanExactMinors(plan, others);
  }
  const std::uint32_t m = n > 0 ? n - 1 : 0;
  // Most matrices need no look at each minor: where the whole matrix is in
  // range as it is, so is every minor.
  if (InDoubleRangeAsItIs(plan.entries.data(), plan.entries.size(), m)) {
    plan.minors_in_doubles = std::move(others);
    return plan;
  }
  std::vector<double> minor(std::size_t{m} * m);
  std::vector<double> scaled(minor.size());
  std::int64_t shift = 0;
  for (const std::uint32_t e : others) {
    LayMinor(plan, e, minor.data(), 1);
    (ScaleIntoDoubleRange(minor.data(), m, 1, scaled.data(), shift) ? plan.minors_in_doubles : plan.minors_in_wide)
        .push_back(e);
  }
  return plan;
}

void LayMinor(const DeterminantPlan& plan, std::uint32_t e, double* out, std::size_t stride) {
  const std::uint32_t n = plan.n, i = e / n, j = e % n, m = n - 1;
  for (std::uint32_t r = 0; r < m; ++r) {
    const std::uint32_t k = r < i ? r : r + 1;
    for (std::uint32_t c = 0; c < m; ++c) {
      const std::uint32_t l = c < j ? c : c + 1;
      out[(std::size_t{r} * m + c) * stride] = plan.entries[std::size_t{l} * n + k];
    }
  }
}

DeterminantCosts EstimateCosts(const DeterminantPlan& plan, bool chain_shared) {
  const double terms = ExpansionTerms(plan.n);
  const double minor_terms = plan.n > 0 ? ExpansionTerms(plan.n - 1) : 0;
  // Minors in doubles go kLanes to a batch, and a batch costs the same
  // whether its lanes are full or not.
  const std::size_t batches = (plan.minors_in_doubles.size() + kLanes - 1) / kLanes;
  DeterminantCosts costs;
  costs.total = static_cast<double>(batches * kLanes) * minor_terms * kCostPerLaneTerm +
                static_cast<double>(plan.minors_in_wide.size()) * minor_terms * kCostPerWideTerm;
  if (chain_shared) {
    costs.total += terms * (kCostPerMadeTerm + kCostPerChainedTerm);
  } else if (plan.matrix_way != DeterminantWay::kExact) {
    costs.chain = terms * (plan.matrix_way == DeterminantWay::kDoubles ? kCostPerTerm : kCostPerWideTerm);
    costs.total += costs.chain;
  }
  return costs;
}

}  // namespace matrix
