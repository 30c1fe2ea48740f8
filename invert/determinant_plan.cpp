#include "invert/determinant_plan.h"

#include <numeric>

#include "invert/chain/blocked_chain.h"
#include "invert/expansion/double_range.h"
#include "invert/expansion/permutation_expansion.h"

namespace matrix {

DeterminantPlan PlanDeterminants(const Matrix& a) {
  DeterminantPlan plan;
  const std::uint32_t n = plan.n = a.Count();
  plan.entries.resize(std::size_t{n} * n);
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) plan.entries[std::size_t{r} * n + c] = a.At(r).At(c);
  }
  plan.scaled.resize(plan.entries.size());
  plan.matrix_in_doubles = ScaleIntoDoubleRange(plan.entries.data(), n, 1, plan.scaled.data(), plan.shift);
  const std::uint32_t m = n > 0 ? n - 1 : 0;
  // Most matrices need no look at each minor: where the whole matrix is in
  // range as it is, so is every minor.
  if (InDoubleRangeAsItIs(plan.entries.data(), plan.entries.size(), m)) {
    plan.minors_in_doubles.resize(plan.entries.size());
    std::iota(plan.minors_in_doubles.begin(), plan.minors_in_doubles.end(), 0u);
    return plan;
  }
  std::vector<double> minor(std::size_t{m} * m);
  std::vector<double> scaled(minor.size());
  std::int64_t shift = 0;
  for (std::uint32_t e = 0; e < n * n; ++e) {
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
  } else {
    costs.chain = terms * (plan.matrix_in_doubles ? kCostPerTerm : kCostPerWideTerm);
    costs.total += costs.chain;
  }
  return costs;
}

}  // namespace matrix
