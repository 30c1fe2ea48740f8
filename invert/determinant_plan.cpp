#include "invert/determinant_plan.h"

#include "invert/exact/exact_determinant.h"
#include "invert/exact/permanent_bound.h"
#include "invert/expansion/double_range.h"

namespace matrix {

namespace {

// Where the matrix's expansion rounds nowhere, so does that of every minor
// at a non-zero entry under the matrix's own form: its permanent is at
// most the matrix's, the others in its column adding to it. A minor at a
// zero entry is looked at under that form, then under its own.
void PlanExactMinors(DeterminantPlan& plan) {
  const std::uint32_t n = plan.n, m = n - 1;
  std::vector<double> minor(std::size_t{m} * m);
  IntegerForm form;
  for (std::uint32_t e = 0; e < n * n; ++e) {
    const std::uint32_t i = e / n, j = e % n;
    PlannedMinor& planned = plan.minors[e];
    if (plan.way == DeterminantWay::kExact &&
        (plan.entries[std::size_t{j} * n + i] != 0 || MinorPermanentWithinDouble(plan.form, j, i))) {
      planned = {DeterminantWay::kExact, MinorShift(plan.form, j, i)};
      continue;
    }
    LayMinor(plan, e, minor.data(), 1);
    if (FindExactForm(minor.data(), m, form)) planned = {DeterminantWay::kExact, form.shift};
  }
}

// The minors not exact: in doubles where a scaling brings them into their
// range, else in the wide type. Most matrices need no look at each minor:
// where the whole matrix is in range as it is, so is every minor.
void PlanExpandedMinors(DeterminantPlan& plan) {
  const std::uint32_t m = plan.n - 1;
  const bool all_in_range = InDoubleRangeAsItIs(plan.entries.data(), plan.entries.size(), m);
  std::vector<double> minor(all_in_range ? 0 : std::size_t{m} * m);
  std::vector<double> scaled(minor.size());
  std::int64_t shift = 0;
  for (std::uint32_t e = 0; e < plan.minors.size(); ++e) {
    PlannedMinor& planned = plan.minors[e];
    if (planned.way == DeterminantWay::kExact) continue;
    if (!all_in_range) LayMinor(plan, e, minor.data(), 1);
    if (all_in_range || ScaleIntoDoubleRange(minor.data(), m, 1, scaled.data(), shift)) {
      planned.way = DeterminantWay::kDoubles;
    }
  }
}

}  // namespace

DeterminantPlan PlanDeterminant(const Matrix& m) {
  DeterminantPlan plan;
  const std::uint32_t n = plan.n = m.Count();
  plan.entries.resize(std::size_t{n} * n);
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) plan.entries[std::size_t{r} * n + c] = m.At(r).At(c);
  }
  if (FindExactForm(plan.entries.data(), n, plan.form)) {
    plan.way = DeterminantWay::kExact;
    plan.exact = ExactDeterminant(plan.form);
    return plan;
  }
  plan.scaled.resize(plan.entries.size());
  if (ScaleIntoDoubleRange(plan.entries.data(), n, 1, plan.scaled.data(), plan.shift)) {
    plan.way = DeterminantWay::kDoubles;
  } else {
    plan.scaled.clear();
  }
  return plan;
}

DeterminantPlan PlanInverse(const Matrix& a) {
  DeterminantPlan plan = PlanDeterminant(a);
  if (plan.way == DeterminantWay::kExact && plan.exact.IsZero()) return plan;
  plan.minors.resize(plan.entries.size());
  if (plan.way == DeterminantWay::kExact || !NoMinorWithinDouble(plan.entries.data(), plan.n)) PlanExactMinors(plan);
  PlanExpandedMinors(plan);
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

}  // namespace matrix
