#include "invert/determinant_tasks.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "engine/parallel_tasks.h"
#include "invert/chain/blocked_chain.h"
#include "invert/determinant_costs.h"
#include "invert/exact/exact_determinant.h"
#include "invert/exact/integer_form.h"
#include "invert/expansion/double_range.h"
#include "invert/expansion/permutation_expansion.h"
#include "invert/expansion/pieced_batch.h"
#include "invert/nonzero/nonzero_walk.h"

namespace matrix {

namespace {

// The walk over the non-zero terms of the n x n matrix `entries`, along
// its map where the plan drew it in full: in plain doubles over `scaled`,
// its scaling with `shift`, where there is one and the sum stays finite,
// else in the wide type, reported as it goes, drawing the map and all.
WideNumber WalkScaled(const double* entries, const std::vector<double>& scaled, std::int64_t shift, std::uint32_t n,
                      bool mapped, const WalkReport& report) {
  const NonZeroPattern pattern = FindPattern(entries, n);
  const WalkMap map = mapped ? MapWalk(pattern, std::numeric_limits<double>::infinity()) : WalkMap{};
  if (mapped && report.progress != nullptr) (report.progress->*report.add)(map.steps * kCostPerCountStep);
  if (!scaled.empty()) {
    // Scaling leaves every zero a zero and every other entry non-zero.
    const double total = WalkDeterminant(scaled.data(), pattern, map, report);
    if (IsFinite(total)) return WideNumber(total).TimesPowerOfTwo(-shift);
  }
  return WalkWideDeterminant(entries, pattern, map, report);
}

// The same for a minor given by its non-zero entries, without a map.
WideNumber WalkNonZeroMinor(const NonZeroMinor& minor, const WalkReport& report) {
  const NonZeroPattern& pattern = minor.pattern;
  std::vector<double> scaled(minor.values.size());
  std::int64_t shift = 0;
  if (ScaleNonZerosIntoDoubleRange(pattern.n, pattern.starts.data(), pattern.columns.data(), minor.values.data(),
                                   scaled.data(), shift)) {
    const double total = WalkNonZeros(scaled.data(), pattern, report);
    if (IsFinite(total)) return WideNumber(total).TimesPowerOfTwo(-shift);
  }
  return WalkWideNonZeros(minor.values.data(), pattern, report);
}

// The tasks of an inverse's determinants: the schedule's units in their
// order (work_units.h), then the helpers of a shared chain. First the
// matrix's own: its single chain of n! additions is the longest wait, so
// where the schedule shares it, every thread but the chain's own comes to
// make its terms once the minors are all taken (the helpers, last). Then
// the exact minors, one task for all; the walked minors and those in the
// wide type, one a task; the minors in doubles, kLanes a task, one a lane,
// a last few in narrower lanes or each a blocked chain of its own, or a
// batch in pieces, each a task, the batch laid out by the first to run. A
// structurally zero minor has no task.
// Each minor is laid out, and scaled, again in its own task: all of them
// at once would take the memory of n^2 matrices.
class DeterminantTasks {
 public:
  // The tasks of `plan`, which must outlive them.
  DeterminantTasks(const DeterminantPlan& plan, const DeterminantSchedule& schedule, WorkProgress* progress);

  std::uint32_t Count() const { return static_cast<std::uint32_t>(units_.size()) + helpers_; }
  // Runs task `task`, on any thread, each once.
  void Run(std::uint32_t task);

  // Once every task has run.
  Determinants& Results() { return results_; }

 private:
  WideNumber MatrixDeterminant();
  void ComputeExactMinors();
  void WalkMinor(std::uint32_t e);
  void ExpandWideMinor(std::uint32_t e);
  // The minors in doubles from `first` on, up to kLanes of them, laid out
  // in `width` lanes and scaled, with their shifts.
  std::vector<double> LayBatch(std::size_t first, std::size_t count, std::uint32_t width, std::int64_t* shifts) const;
  void ExpandBatch(std::size_t first);
  void ExpandChainedMinor(std::uint32_t e);
  void ExpandPiece(std::uint32_t batch, std::uint32_t piece);
  void ExpandMatrixPiece(std::uint32_t piece);

  const DeterminantPlan& plan_;
  WorkProgress* progress_;
  // The minors by the way they are computed.
  std::vector<ExactMinor> exact_;
  std::vector<std::uint32_t> walked_;
  std::vector<std::uint32_t> doubles_;
  std::vector<std::uint32_t> wide_;
  std::unique_ptr<BlockedChain> chain_;
  // The batches in pieces, each made once, by whichever of its pieces runs
  // first; kept until the tasks end, as other threads may still be
  // carrying its lanes on when one finds it done.
  std::vector<std::unique_ptr<PiecedBatch>> pieced_;
  std::unique_ptr<std::once_flag[]> pieced_once_;
  std::unique_ptr<PiecedBatch> pieced_matrix_;
  std::once_flag pieced_matrix_once_;
  // The schedule's units, a task each, then the chain's helpers.
  const std::vector<WorkUnit>& units_;
  std::uint32_t helpers_ = 0;
  std::atomic<bool> singular_{false};
  Determinants results_;
};

DeterminantTasks::DeterminantTasks(const DeterminantPlan& plan, const DeterminantSchedule& schedule,
                                   WorkProgress* progress)
    : plan_(plan), progress_(progress), units_(schedule.units.units) {
  results_.minors.resize(plan.entries.size());
  for (std::uint32_t e = 0; e < plan.minors.size(); ++e) {
    const PlannedWay& minor = plan.minors[e];
    switch (minor.way) {
      case DeterminantWay::kExact:
        exact_.push_back({e, minor.exact_shift});
        break;
      case DeterminantWay::kZero:
        break;
      case DeterminantWay::kNonZero:
        walked_.push_back(e);
        break;
      case DeterminantWay::kDoubles:
        doubles_.push_back(e);
        break;
      case DeterminantWay::kWide:
        wide_.push_back(e);
        break;
    }
  }
  const std::size_t batches = (doubles_.size() + kLanes - 1) / kLanes;
  pieced_.resize(batches);
  pieced_once_ = std::make_unique<std::once_flag[]>(batches);
  if (schedule.chain_shared) {
    try {
      chain_ = std::make_unique<BlockedChain>(plan.scaled.data(), plan.n, schedule.threads - 1);
      helpers_ = schedule.threads - 1;
    } catch (const std::bad_alloc&) {
      // No room for the shared chain's places: the matrix's task adds the
      // chain alone, as on one processor, and no helper joins it.
    }
  }
}

void DeterminantTasks::Run(std::uint32_t task) {
  if (task >= units_.size()) {
    chain_->Help(progress_);
    return;
  }
  const WorkUnit& unit = units_[task];
  if (unit.kind == UnitKind::kMatrix) {
    results_.matrix = MatrixDeterminant();
    singular_ = results_.matrix.IsZero() || results_.matrix.IsNaN();
    return;
  }
  if (unit.kind == UnitKind::kMatrixPiece) {
    ExpandMatrixPiece(unit.piece);
    return;
  }
  // A matrix without an inverse needs no minors: on one processor, where
  // the matrix's task comes first, none is computed.
  if (singular_.load(std::memory_order_relaxed)) return;
  switch (unit.kind) {
    case UnitKind::kExactMinors:
      ComputeExactMinors();
      break;
    case UnitKind::kWalked:
      WalkMinor(walked_[unit.index]);
      break;
    case UnitKind::kWide:
      ExpandWideMinor(wide_[unit.index]);
      break;
    case UnitKind::kBatch:
      ExpandBatch(std::size_t{unit.index} * kLanes);
      break;
    case UnitKind::kChainedMinor:
      ExpandChainedMinor(doubles_[unit.index]);
      break;
    case UnitKind::kPiece:
      ExpandPiece(unit.index, unit.piece);
      break;
    case UnitKind::kMatrix:  // run above
    case UnitKind::kMatrixPiece:
      break;
  }
}

WideNumber DeterminantTasks::MatrixDeterminant() {
  switch (plan_.matrix.way) {
    case DeterminantWay::kExact:
      return plan_.exact;
    case DeterminantWay::kZero:
      return WideNumber(0.0);
    case DeterminantWay::kNonZero:
      return WalkScaled(plan_.entries.data(), plan_.scaled, plan_.shift, plan_.n, plan_.matrix.mapped,
                        {progress_, &WorkProgress::AddToChain});
    case DeterminantWay::kDoubles:
      if (chain_ == nullptr) return ExpandScaledDeterminant(plan_.scaled.data(), plan_.shift, plan_.n, progress_);
      return UnscaledDeterminant(chain_->Add(progress_), plan_.scaled.data(), plan_.n, plan_.shift);
    case DeterminantWay::kWide:
      break;
  }
  return ExpandWideDeterminant(plan_.entries.data(), plan_.n, progress_);
}

// From the matrix's adjugate where the matrix itself is exact, else each
// from its own form.
void DeterminantTasks::ComputeExactMinors() {
  std::vector<WideNumber> values(exact_.size());
  if (plan_.matrix.way == DeterminantWay::kExact) {
    ExactMinorDeterminants(plan_.form, exact_, values.data());
  } else {
    const std::uint32_t m = plan_.n - 1;
    std::vector<double> minor(std::size_t{m} * m);
    IntegerForm form;
    for (std::size_t k = 0; k < exact_.size(); ++k) {
      // The plan has found its permanent within bounds under this form.
      LayMinor(plan_, exact_[k].entry, minor.data(), 1);
      ToIntegerForm(minor.data(), m, form);
      values[k] = ExactDeterminant(form);
    }
  }
  for (std::size_t k = 0; k < exact_.size(); ++k) results_.minors[exact_[k].entry] = values[k];
}

void DeterminantTasks::WalkMinor(std::uint32_t e) {
  const std::uint32_t m = plan_.n - 1;
  if (plan_.nonzero_minors) {
    results_.minors[e] = WalkNonZeroMinor(MinorOfNonZeros(plan_, e), {progress_, &WorkProgress::Add});
    if (progress_ != nullptr) progress_->Add(NonZeroMinorSetUp(plan_));
    return;
  }
  std::vector<double> minor(std::size_t{m} * m), scaled(minor.size());
  LayMinor(plan_, e, minor.data(), 1);
  std::int64_t shift = 0;
  if (!ScaleIntoDoubleRange(minor.data(), m, 1, scaled.data(), shift)) scaled.clear();
  results_.minors[e] =
      WalkScaled(minor.data(), scaled, shift, m, plan_.minors[e].mapped, {progress_, &WorkProgress::Add});
}

void DeterminantTasks::ExpandWideMinor(std::uint32_t e) {
  const std::uint32_t m = plan_.n - 1;
  std::vector<double> minor(std::size_t{m} * m);
  LayMinor(plan_, e, minor.data(), 1);
  results_.minors[e] = ExpandWideDeterminant(minor.data(), m);
  if (progress_ != nullptr) progress_->Add(MinorExpansionCost(DeterminantWay::kWide, m));
}

// The minors in doubles from `first` on, up to kLanes of them, in as many
// lanes as BatchLanes gives. Lanes past the last minor stay zero and their
// results are dropped.
std::vector<double> DeterminantTasks::LayBatch(std::size_t first, std::size_t count, std::uint32_t width,
                                               std::int64_t* shifts) const {
  const std::uint32_t m = plan_.n - 1;
  std::vector<double> lanes(std::size_t{m} * m * width);
  for (std::size_t lane = 0; lane < count; ++lane) {
    double* entries = lanes.data() + lane;
    LayMinor(plan_, doubles_[first + lane], entries, width);
    ScaleIntoDoubleRange(entries, m, width, entries, shifts[lane]);
  }
  return lanes;
}

void DeterminantTasks::ExpandBatch(std::size_t first) {
  const std::uint32_t m = plan_.n - 1;
  const std::size_t count = std::min<std::size_t>(kLanes, doubles_.size() - first);
  const std::uint32_t width = BatchLanes(count);
  std::int64_t shifts[kLanes] = {};
  const std::vector<double> lanes = LayBatch(first, count, width, shifts);
  WideNumber results[kLanes];
  ExpandScaledDeterminants(lanes.data(), width, shifts, m, results, progress_);
  for (std::size_t lane = 0; lane < count; ++lane) results_.minors[doubles_[first + lane]] = results[lane];
}

// The minor's single chain in plain doubles, over its scaling, as a lane
// would add it: the blocked chain's total is the plain chain's to the bit.
// Told to the progress once it is done.
void DeterminantTasks::ExpandChainedMinor(std::uint32_t e) {
  const std::uint32_t m = plan_.n - 1;
  std::vector<double> minor(std::size_t{m} * m);
  LayMinor(plan_, e, minor.data(), 1);
  std::int64_t shift = 0;
  ScaleIntoDoubleRange(minor.data(), m, 1, minor.data(), shift);
  BlockedChain chain(minor.data(), m, 0);
  results_.minors[e] = UnscaledDeterminant(chain.Add(nullptr), minor.data(), m, shift);
  if (progress_ != nullptr) progress_->Add(ChainedMinorCost(m));
}

// Lanes past the last minor stay zero, and their pieces carry no total.
void DeterminantTasks::ExpandPiece(std::uint32_t batch, std::uint32_t piece) {
  const std::size_t first = std::size_t{batch} * kLanes;
  const std::size_t count = std::min<std::size_t>(kLanes, doubles_.size() - first);
  std::call_once(pieced_once_[batch], [&] {
    const std::uint32_t width = BatchLanes(count);
    std::int64_t shifts[kLanes] = {};
    std::vector<double> lanes = LayBatch(first, count, width, shifts);
    pieced_[batch] =
        std::make_unique<PiecedBatch>(std::move(lanes), width, shifts, static_cast<std::uint32_t>(count), plan_.n - 1);
  });
  PiecedBatch& pieced = *pieced_[batch];
  if (!pieced.Expand(piece, progress_)) return;
  for (std::size_t lane = 0; lane < count; ++lane) {
    results_.minors[doubles_[first + lane]] = pieced.Result(static_cast<std::uint32_t>(lane));
  }
}

// The matrix's own lane alone in a narrower batch, the others zero; its
// determinant is known only once all its pieces are, so a matrix without
// an inverse still has its minors begun meanwhile.
void DeterminantTasks::ExpandMatrixPiece(std::uint32_t piece) {
  std::call_once(pieced_matrix_once_, [&] {
    const std::uint32_t n = plan_.n;
    std::vector<double> lanes(std::size_t{n} * n * kPartLanes);
    for (std::size_t i = 0; i < std::size_t{n} * n; ++i) lanes[i * kPartLanes] = plan_.scaled[i];
    pieced_matrix_ = std::make_unique<PiecedBatch>(std::move(lanes), kPartLanes, &plan_.shift, 1, n);
  });
  if (!pieced_matrix_->Expand(piece, progress_)) return;
  results_.matrix = pieced_matrix_->Result(0);
  singular_ = results_.matrix.IsZero() || results_.matrix.IsNaN();
}

}  // namespace

Determinants ComputeDeterminants(const DeterminantPlan& plan, const DeterminantSchedule& schedule,
                                 WorkProgress* progress) {
  DeterminantTasks tasks(plan, schedule, progress);
  // What planning did is done already.
  if (progress != nullptr) {
    progress->Plan(progress->Done() + schedule.costs.total, schedule.costs.chain, schedule.threads);
  }
  // The expansion recurses once a row, each frame up to a few kilobytes,
  // more under a sanitizer.
  const std::size_t stack = kHelperStack + std::size_t{plan.n} * (std::size_t{16} << 10);
  RunTasks(
      tasks.Count(), schedule.threads, [&](std::uint32_t task) { tasks.Run(task); }, stack);
  return std::move(tasks.Results());
}

}  // namespace matrix
