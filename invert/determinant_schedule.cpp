#include "invert/determinant_schedule.h"

#include "engine/parallel_tasks.h"
#include "invert/chain/blocked_chain.h"
#include "invert/expansion/lane_vectors.h"
#include "invert/expansion/permutation_expansion.h"
#include "invert/nonzero/nonzero_walk.h"

namespace matrix {

namespace {

// What each part of the work costs on one processor.
struct WorkParts {
  double minors = 0;
  // The matrix's own as one chain on one thread, and shared: its terms
  // made anywhere and added on one thread; 0 where it cannot be shared.
  double chain = 0;
  double shared_chain = 0;
};

WorkParts EstimateParts(const DeterminantPlan& plan) {
  const double minor_terms = plan.n > 0 ? ExpansionTerms(plan.n - 1) : 0;
  std::size_t in_doubles = 0, in_wide = 0;
  double walked = 0;
  for (const PlannedMinor& minor : plan.minors) {
    if (minor.way == DeterminantWay::kDoubles) ++in_doubles;
    if (minor.way == DeterminantWay::kWide) ++in_wide;
    walked += minor.walk_cost;
  }
  // Minors in doubles go kLanes to a batch, and a batch costs the same
  // whether its lanes are full or not; the last may be narrower.
  const std::size_t left = in_doubles % kLanes;
  const std::size_t lanes = in_doubles - left + (left == 0 ? 0 : BatchLanes(left));
  // Past 170 rows the count of terms is infinite: only minors that expand
  // them may take it.
  WorkParts parts;
  parts.minors = walked;
  if (lanes > 0) parts.minors += static_cast<double>(lanes) * minor_terms * kCostPerLaneTerm;
  if (in_wide > 0) parts.minors += static_cast<double>(in_wide) * minor_terms * kCostPerWideTerm;
  const double terms = ExpansionTerms(plan.n);
  switch (plan.way) {
    case DeterminantWay::kExact:
    case DeterminantWay::kZero:
      break;
    case DeterminantWay::kNonZero:
      parts.chain = plan.walk_cost;
      break;
    case DeterminantWay::kDoubles:
      parts.chain = terms * kCostPerTerm;
      if (plan.n >= kSmallestSharedRows && plan.n <= kLargestBlockedRows) {
        parts.shared_chain = terms * (kCostPerMadeTerm + kCostPerChainedTerm);
      }
      break;
    case DeterminantWay::kWide:
      parts.chain = terms * kCostPerWideTerm;
      break;
  }
  return parts;
}

DeterminantSchedule OnThreads(const WorkParts& parts, unsigned threads) {
  DeterminantSchedule schedule;
  schedule.threads = threads;
  schedule.chain_shared = threads > 1 && parts.shared_chain > 0;
  schedule.costs.total = parts.minors + (schedule.chain_shared ? parts.shared_chain : parts.chain);
  // A chain that ends before the threads' shared work is no measure of the
  // time left: once it ends, its speed tells nothing.
  const bool longest = parts.chain * threads > schedule.costs.total;
  schedule.costs.chain = schedule.chain_shared || !longest ? 0 : parts.chain;
  return schedule;
}

}  // namespace

DeterminantSchedule ScheduleDeterminants(const DeterminantPlan& plan, unsigned processors) {
  const WorkParts parts = EstimateParts(plan);
  return OnThreads(parts, ThreadsWorthStarting(parts.minors + parts.chain, processors));
}

DeterminantSchedule ScheduleOnThreads(const DeterminantPlan& plan, unsigned threads) {
  return OnThreads(EstimateParts(plan), threads);
}

}  // namespace matrix
