#include "invert/determinant_tasks.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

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

// The minors in doubles for entries[0], ..., entries[count - 1], up to
// kLanes of them, laid out in `width` lanes and scaled, with their shifts.
// Lanes past the last minor stay zero and their results are dropped.
std::vector<double> LayBatch(const DeterminantPlan& plan, const std::uint32_t* entries, std::size_t count,
                             std::uint32_t width, std::int64_t* shifts) {
  const std::uint32_t m = plan.n - 1;
  std::vector<double> lanes(std::size_t{m} * m * width);
  for (std::size_t lane = 0; lane < count; ++lane) {
    double* laid = lanes.data() + lane;
    LayMinor(plan, entries[lane], laid, width);
    ScaleIntoDoubleRange(laid, m, width, laid, shifts[lane]);
  }
  return lanes;
}

// The minors in doubles for entries[0], ..., entries[count - 1], count <=
// kLanes, to out[0], ...: a batch in lanes, or, `chained`, the one minor
// as a blocked chain of its own over its scaling, whose total is the plain
// chain's, a lane's, to the bit, told to the progress once done.
void ExpandMinorsInDoubles(const DeterminantPlan& plan, const std::uint32_t* entries, std::size_t count, bool chained,
                           WideNumber* out, WorkProgress* progress) {
  const std::uint32_t m = plan.n - 1;
  if (chained) {
    std::vector<double> minor(std::size_t{m} * m);
    LayMinor(plan, entries[0], minor.data(), 1);
    std::int64_t shift = 0;
    ScaleIntoDoubleRange(minor.data(), m, 1, minor.data(), shift);
    BlockedChain chain(minor.data(), m, 0);
    out[0] = UnscaledDeterminant(chain.Add(nullptr), minor.data(), m, shift);
    if (progress != nullptr) progress->Add(ChainedMinorCost(m));
    return;
  }
  const std::uint32_t width = BatchLanes(count);
  std::int64_t shifts[kLanes] = {};
  const std::vector<double> lanes = LayBatch(plan, entries, count, width, shifts);
  WideNumber results[kLanes];
  ExpandScaledDeterminants(lanes.data(), width, shifts, m, results, progress);
  for (std::size_t lane = 0; lane < count; ++lane) out[lane] = results[lane];
}

// The orders, each kind's first number: minors in doubles, count, entries,
// and back each determinant's held significand and exponent; a batch's
// piece, piece, count, entries and the guesses of the batch's lanes, and
// back its runs; pieces of the matrix's own, the first, the count and
// their guesses, and back each one's count of numbers and its runs.
enum OrderKind : std::uint32_t { kMinorsOrder, kChainedOrder, kPieceOrder, kMatrixPieceOrder };

std::vector<double> MinorsOrder(const std::uint32_t* entries, std::size_t count, bool chained) {
  std::vector<double> order{static_cast<double>(chained ? kChainedOrder : kMinorsOrder), static_cast<double>(count)};
  order.insert(order.end(), entries, entries + count);
  return order;
}

std::vector<std::uint32_t> OrderedEntries(const std::vector<double>& order, std::size_t first, std::size_t count) {
  std::vector<std::uint32_t> entries(count);
  for (std::size_t k = 0; k < count; ++k) entries[k] = static_cast<std::uint32_t>(order[first + k]);
  return entries;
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
  // The tasks of `plan`, which must outlive them, and the remote slots'.
  DeterminantTasks(const DeterminantPlan& plan, const DeterminantSchedule& schedule, WorkProgress* progress,
                   const RemoteThreads* remote);

  std::uint32_t Count() const { return static_cast<std::uint32_t>(units_.size()) + helpers_; }
  // Runs task `task`, on any thread, each once: here, or on remote slot
  // `slot` the batches, chained minors and pieces there, whose results
  // may be in only once Drain has returned.
  static constexpr unsigned kHere = ~0u;
  void Run(std::uint32_t task, unsigned slot);
  // Once every task has been run: waits for every remote slot's orders.
  void Drain();

  // Once every task has run.
  Determinants& Results() { return results_; }

 private:
  WideNumber MatrixDeterminant();
  void ComputeExactMinors();
  void WalkMinor(std::uint32_t e);
  void ExpandWideMinor(std::uint32_t e);
  // The minors in doubles from `first` on, up to kLanes of them, or the
  // one chained minor at `first`; here, or on a remote slot, as the
  // pieces; each unit of `cost`.
  void ExpandMinors(std::size_t first, bool chained, unsigned slot, double cost);
  void ExpandPiece(std::uint32_t batch, std::uint32_t piece, unsigned slot, double cost);
  void ExpandMatrixPieces(std::uint32_t group, unsigned slot, double cost);
  // Hands `order`, of a unit of `cost`, to remote slot `slot`, `done` to
  // be called with what comes back, and waits for as many of its orders
  // as OrdersToCollect says.
  using Completion = std::function<void(const std::vector<double>&)>;
  void Post(unsigned slot, const std::vector<double>& order, double cost, Completion done);
  void Collect(unsigned slot);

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
  const RemoteThreads* remote_;
  // Each remote slot's orders under way, the oldest first, and their
  // costs; only its own thread touches them until Drain.
  struct UnderWay {
    std::deque<Completion> done;
    std::deque<double> costs;
  };
  std::vector<UnderWay> pending_;
  std::atomic<bool> singular_{false};
  Determinants results_;
};

DeterminantTasks::DeterminantTasks(const DeterminantPlan& plan, const DeterminantSchedule& schedule,
                                   WorkProgress* progress, const RemoteThreads* remote)
    : plan_(plan),
      progress_(progress),
      units_(schedule.units.units),
      remote_(remote),
      pending_(remote == nullptr ? 0 : remote->slots) {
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

void DeterminantTasks::Run(std::uint32_t task, unsigned slot) {
  if (task >= units_.size()) {
    if (slot == kHere) chain_->Help(progress_);
    return;
  }
  const WorkUnit& unit = units_[task];
  if (unit.kind == UnitKind::kMatrix) {
    results_.matrix = MatrixDeterminant();
    singular_ = results_.matrix.IsZero() || results_.matrix.IsNaN();
    return;
  }
  if (unit.kind == UnitKind::kMatrixPiece) {
    ExpandMatrixPieces(unit.piece, slot, unit.cost);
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
      ExpandMinors(std::size_t{unit.index} * kLanes, false, slot, unit.cost);
      break;
    case UnitKind::kChainedMinor:
      ExpandMinors(unit.index, true, slot, unit.cost);
      break;
    case UnitKind::kPiece:
      ExpandPiece(unit.index, unit.piece, slot, unit.cost);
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

void DeterminantTasks::Post(unsigned slot, const std::vector<double>& order, double cost, Completion done) {
  remote_->post(plan_, slot, order);
  UnderWay& pending = pending_[slot];
  pending.done.push_back(std::move(done));
  pending.costs.push_back(cost);
  for (std::size_t k = OrdersToCollect(pending.costs); k > 0; --k) Collect(slot);
}

void DeterminantTasks::Collect(unsigned slot) {
  UnderWay& pending = pending_[slot];
  const Completion done = std::move(pending.done.front());
  pending.done.pop_front();
  pending.costs.pop_front();
  done(remote_->collect(slot));
}

void DeterminantTasks::Drain() {
  for (unsigned slot = 0; slot < pending_.size(); ++slot) {
    while (!pending_[slot].done.empty()) Collect(slot);
  }
}

// A batch in as many lanes as BatchLanes gives. A remote slot's work is
// added to the progress by its process as it goes.
void DeterminantTasks::ExpandMinors(std::size_t first, bool chained, unsigned slot, double cost) {
  const std::size_t count = chained ? 1 : std::min<std::size_t>(kLanes, doubles_.size() - first);
  if (slot == kHere) {
    WideNumber results[kLanes];
    ExpandMinorsInDoubles(plan_, &doubles_[first], count, chained, results, progress_);
    for (std::size_t k = 0; k < count; ++k) results_.minors[doubles_[first + k]] = results[k];
    return;
  }
  Post(slot, MinorsOrder(&doubles_[first], count, chained), cost, [this, first, count](const auto& back) {
    for (std::size_t k = 0; k < count; ++k) {
      results_.minors[doubles_[first + k]] =
          WideNumber::FromHeld(back[2 * k], static_cast<std::int64_t>(back[2 * k + 1]));
    }
  });
}

// Lanes past the last minor stay zero, and their pieces carry no total.
void DeterminantTasks::ExpandPiece(std::uint32_t batch, std::uint32_t piece, unsigned slot, double cost) {
  const std::size_t first = std::size_t{batch} * kLanes;
  const std::size_t count = std::min<std::size_t>(kLanes, doubles_.size() - first);
  std::call_once(pieced_once_[batch], [&] {
    const std::uint32_t width = BatchLanes(count);
    std::int64_t shifts[kLanes] = {};
    std::vector<double> lanes = LayBatch(plan_, &doubles_[first], count, width, shifts);
    pieced_[batch] =
        std::make_unique<PiecedBatch>(std::move(lanes), width, shifts, static_cast<std::uint32_t>(count), plan_.n - 1);
  });
  PiecedBatch& pieced = *pieced_[batch];
  const auto finish = [this, &pieced, first, count](bool finished) {
    if (!finished) return;
    for (std::size_t lane = 0; lane < count; ++lane) {
      results_.minors[doubles_[first + lane]] = pieced.Result(static_cast<std::uint32_t>(lane));
    }
  };
  if (slot == kHere) {
    finish(pieced.Expand(piece, progress_));
    return;
  }
  std::vector<double> order{static_cast<double>(kPieceOrder), static_cast<double>(piece), static_cast<double>(count)};
  order.insert(order.end(), &doubles_[first], &doubles_[first] + count);
  order.insert(order.end(), pieced.Guesses(piece), pieced.Guesses(piece) + BatchLanes(count));
  Post(slot, order, cost, [this, &pieced, piece, finish](const auto& back) {
    finish(pieced.Add(piece, PieceResultFrom(back.data(), back.size()), progress_));
  });
}

// The matrix's own determinant, a batch of one lane, kLanes pieces at a
// time; it is known only once all its pieces are, so a matrix without an
// inverse still has its minors begun meanwhile.
void DeterminantTasks::ExpandMatrixPieces(std::uint32_t group, unsigned slot, double cost) {
  std::call_once(pieced_matrix_once_,
                 [&] { pieced_matrix_ = std::make_unique<PiecedBatch>(plan_.scaled, 1, &plan_.shift, 1, plan_.n); });
  const std::uint64_t first = std::uint64_t{group} * kLanes;
  const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kLanes, PiecesOf(plan_.n) - first));
  const auto finish = [this](bool finished) {
    if (!finished) return;
    results_.matrix = pieced_matrix_->Result(0);
    singular_ = results_.matrix.IsZero() || results_.matrix.IsNaN();
  };
  if (slot == kHere) {
    finish(pieced_matrix_->ExpandTogether(first, count, progress_));
    return;
  }
  std::vector<double> order{static_cast<double>(kMatrixPieceOrder), static_cast<double>(first),
                            static_cast<double>(count)};
  order.insert(order.end(), pieced_matrix_->Guesses(first), pieced_matrix_->Guesses(first) + count);
  Post(slot, order, cost, [this, first, count, finish](const auto& back) {
    bool finished = false;
    std::size_t at = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
      const auto size = static_cast<std::size_t>(back[at]);
      finished = pieced_matrix_->Add(first + k, PieceResultFrom(back.data() + at + 1, size), progress_) || finished;
      at += 1 + size;
    }
    finish(finished);
  });
}

}  // namespace

std::size_t OrdersToCollect(const std::deque<double>& costs) {
  constexpr double kShortUnit = 2e8;
  if (costs.back() >= kShortUnit) return costs.size();
  double behind_oldest = 0;
  for (std::size_t k = 1; k < costs.size(); ++k) behind_oldest += costs[k];
  std::size_t collected = 0;
  while (behind_oldest >= kShortUnit) behind_oldest -= costs[++collected];
  return collected;
}

std::vector<double> RunOrder(const DeterminantPlan& plan, const std::vector<double>& order, WorkProgress* progress) {
  const auto kind = static_cast<OrderKind>(order[0]);
  std::vector<double> back;
  if (kind == kMinorsOrder || kind == kChainedOrder) {
    const auto count = static_cast<std::size_t>(order[1]);
    WideNumber out[kLanes];
    ExpandMinorsInDoubles(plan, OrderedEntries(order, 2, count).data(), count, kind == kChainedOrder, out, progress);
    for (std::size_t k = 0; k < count; ++k) {
      back.push_back(out[k].HeldSignificand());
      back.push_back(static_cast<double>(out[k].HeldExponent()));
    }
    return back;
  }
  const auto piece = static_cast<std::uint64_t>(order[1]);
  if (kind == kPieceOrder) {
    const auto count = static_cast<std::size_t>(order[2]);
    const std::uint32_t width = BatchLanes(count);
    std::int64_t shifts[kLanes] = {};
    const std::vector<double> lanes = LayBatch(plan, OrderedEntries(order, 3, count).data(), count, width, shifts);
    AppendPieceResult(ExpandPiece(lanes.data(), width, plan.n - 1, piece, order.data() + 3 + count), back);
    return back;
  }
  std::vector<double> scaled(plan.entries.size());
  std::int64_t shift = 0;
  ScaleIntoDoubleRange(plan.entries.data(), plan.n, 1, scaled.data(), shift);
  const auto count = static_cast<std::uint32_t>(order[2]);
  for (const PieceResult& result : ExpandPiecesOfOne(scaled.data(), plan.n, piece, count, order.data() + 3)) {
    const std::size_t at = back.size();
    back.push_back(0);
    AppendPieceResult(result, back);
    back[at] = static_cast<double>(back.size() - at - 1);
  }
  return back;
}

Determinants ComputeDeterminants(const DeterminantPlan& plan, const DeterminantSchedule& schedule,
                                 WorkProgress* progress, const RemoteThreads* remote) {
  DeterminantTasks tasks(plan, schedule, progress, remote);
  // What planning did is done already.
  if (progress != nullptr) {
    progress->Plan(progress->Done() + schedule.costs.total, schedule.costs.chain, schedule.threads);
  }
  // The expansion recurses once a row, each frame up to a few kilobytes,
  // more under a sanitizer.
  const std::size_t stack = kHelperStack + std::size_t{plan.n} * (std::size_t{16} << 10);
  // Past this process's processors, the threads are the remote slots, in
  // the order they first take a task; the calling thread is always here.
  unsigned here = schedule.threads, away = 0;
  if (remote != nullptr && schedule.threads > UsableProcessors()) {
    here = UsableProcessors();
    away = std::min(remote->slots, schedule.threads - here);
  }
  std::mutex slots_mutex;
  std::unordered_map<std::thread::id, unsigned> thread_places;
  const std::thread::id caller = std::this_thread::get_id();
  const auto place = [&]() -> unsigned {
    if (std::this_thread::get_id() == caller) return 0;
    const std::lock_guard lock(slots_mutex);
    return thread_places.try_emplace(std::this_thread::get_id(), static_cast<unsigned>(thread_places.size()) + 1)
        .first->second;
  };
  if (away > 0) remote->report_to(progress);
  RunTasks(
      tasks.Count(), here + away,
      [&](std::uint32_t task) {
        const unsigned at = away == 0 ? 0 : place();
        tasks.Run(task, at < here ? DeterminantTasks::kHere : at - here);
      },
      stack);
  tasks.Drain();
  if (away > 0) remote->report_to(nullptr);
  return std::move(tasks.Results());
}

}  // namespace matrix
