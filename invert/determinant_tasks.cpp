#include "invert/determinant_tasks.h"

#include <algorithm>
#include <cmath>

#include "invert/exact/exact_determinant.h"
#include "invert/exact/integer_form.h"
#include "invert/expansion/double_range.h"
#include "invert/expansion/permutation_expansion.h"

namespace matrix {

namespace {

// Below 11 rows the matrix's chain takes a few milliseconds, and sharing it
// costs more in threads setting out and caches filling than it saves.
constexpr std::uint32_t kSmallestSharedChain = 11;

std::uint32_t Batches(const DeterminantPlan& plan) {
  return static_cast<std::uint32_t>((plan.minors_in_doubles.size() + kLanes - 1) / kLanes);
}

}  // namespace

DeterminantTasks::DeterminantTasks(const DeterminantPlan& plan, unsigned threads) : plan_(plan) {
  results_.minors.resize(plan.entries.size());
  if (plan.matrix_way == DeterminantWay::kDoubles && plan.n >= kSmallestSharedChain && plan.n <= kLargestBlockedRows &&
      threads > 1) {
    helpers_ = threads - 1;
    chain_ = std::make_unique<BlockedChain>(plan.scaled.data(), plan.n, helpers_);
  }
}

std::uint32_t DeterminantTasks::MinorTasks() const {
  return ExactTasks() + static_cast<std::uint32_t>(plan_.minors_in_wide.size()) + Batches(plan_);
}

void DeterminantTasks::Run(std::uint32_t task) {
  if (task == 0) {
    results_.matrix = OfMatrix();
    singular_ = results_.matrix.IsZero() || results_.matrix.IsNaN();
    return;
  }
  if (task > MinorTasks()) {
    chain_->Help(progress_);
    return;
  }
  // A matrix without an inverse needs no minors: on one processor, where
  // the matrix's task comes first, none is computed.
  if (singular_.load(std::memory_order_relaxed)) return;
  std::uint32_t minor_task = task - 1;
  if (minor_task < ExactTasks()) {
    ComputeExactMinors();
    return;
  }
  minor_task -= ExactTasks();
  const std::size_t wide = plan_.minors_in_wide.size();
  if (minor_task < wide) {
    ExpandWideMinor(plan_.minors_in_wide[minor_task]);
  } else {
    ExpandBatch((minor_task - wide) * kLanes);
  }
}

// Known already where it is exact; from its shared chain where there is
// one, and a sum that left the double range is computed again in the wide
// type.
WideNumber DeterminantTasks::OfMatrix() {
  if (plan_.matrix_way == DeterminantWay::kExact) return plan_.exact;
  if (chain_ == nullptr) return ExpandDeterminant(plan_.entries.data(), plan_.n, progress_);
  const double total = chain_->Add(progress_);
  if (std::isfinite(total)) return WideNumber(total).TimesPowerOfTwo(-plan_.shift);
  return ExpandWideDeterminant(plan_.entries.data(), plan_.n, progress_);
}

// From the matrix's adjugate where the matrix itself is exact, else each
// from its own form.
void DeterminantTasks::ComputeExactMinors() {
  const std::vector<std::uint32_t>& minors = plan_.minors_exact;
  std::vector<WideNumber> values(minors.size());
  if (plan_.matrix_way == DeterminantWay::kExact) {
    ExactMinorDeterminants(plan_.form, minors, plan_.exact_shifts, values.data());
  } else {
    const std::uint32_t m = plan_.n - 1;
    std::vector<double> minor(std::size_t{m} * m);
    IntegerForm form;
    for (std::size_t k = 0; k < minors.size(); ++k) {
      // The plan has found its permanent within bounds under this form.
      LayMinor(plan_, minors[k], minor.data(), 1);
      ToIntegerForm(minor.data(), m, form);
      values[k] = ExactDeterminant(form);
    }
  }
  for (std::size_t k = 0; k < minors.size(); ++k) results_.minors[minors[k]] = values[k];
}

void DeterminantTasks::ExpandWideMinor(std::uint32_t e) {
  const std::uint32_t m = plan_.n - 1;
  std::vector<double> minor(std::size_t{m} * m);
  LayMinor(plan_, e, minor.data(), 1);
  results_.minors[e] = ExpandWideDeterminant(minor.data(), m);
  if (progress_ != nullptr) progress_->Add(ExpansionTerms(m) * kCostPerWideTerm);
}

// The minors in doubles from `first` on, up to kLanes of them. Lanes past
// the last minor stay zero and their results are dropped.
void DeterminantTasks::ExpandBatch(std::size_t first) {
  const std::uint32_t m = plan_.n - 1;
  const std::size_t count = std::min<std::size_t>(kLanes, plan_.minors_in_doubles.size() - first);
  std::vector<double> lanes(std::size_t{m} * m * kLanes);
  std::int64_t shifts[kLanes] = {};
  for (std::size_t lane = 0; lane < count; ++lane) {
    double* entries = lanes.data() + lane;
    LayMinor(plan_, plan_.minors_in_doubles[first + lane], entries, kLanes);
    ScaleIntoDoubleRange(entries, m, kLanes, entries, shifts[lane]);
  }
  WideNumber results[kLanes];
  ExpandScaledDeterminants(lanes.data(), shifts, m, results, progress_);
  for (std::size_t lane = 0; lane < count; ++lane)
    results_.minors[plan_.minors_in_doubles[first + lane]] = results[lane];
}

}  // namespace matrix
