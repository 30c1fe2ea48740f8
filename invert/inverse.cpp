#include "invert/inverse.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "engine/parallel_tasks.h"
#include "invert/blocked_chain.h"
#include "invert/permutation_expansion.h"

namespace matrix {

namespace {

double Factorial(std::uint32_t n) { return n <= 1 ? 1 : n * Factorial(n - 1); }

// Below 11 rows the matrix's chain takes a few milliseconds, and sharing it
// costs more in threads setting out and caches filling than it saves.
constexpr std::uint32_t kSmallestSharedChain = 11;

// The determinants an inverse needs: that of the matrix and those of its n²
// minors. The minor for entry (i, j) has as its row r the column k of the
// matrix (the r-th one other than i) without its entry in row j. Each one is
// a task of its own, the matrix's first: its single chain of n! additions
// is the longest wait, so from 11 rows on, with more than one thread, every
// other thread helps make its terms once the minors are all handed out.
// Minors that plain doubles can compute, after scaling, go kLanes to a
// task, one per lane; the others one to a task in the wide type.
class Determinants {
 public:
  explicit Determinants(const Matrix& a)
      : n_(a.Count()), entries_(std::size_t{n_} * n_), minors_(std::size_t{n_} * n_) {
    for (std::uint32_t r = 0; r < n_; ++r) {
      for (std::uint32_t c = 0; c < n_; ++c) entries_[std::size_t{r} * n_ + c] = a.At(r).At(c);
    }
    scaled_.resize(entries_.size());
    in_doubles_matrix_ = ScaleIntoDoubleRange(entries_.data(), n_, 1, scaled_.data(), shift_);
    const std::uint32_t m = n_ > 0 ? n_ - 1 : 0;
    // Most matrices need no look at each minor: where the whole matrix is
    // in range as it is, so is every minor.
    if (InDoubleRangeAsItIs(entries_.data(), entries_.size(), m)) {
      in_doubles_.resize(entries_.size());
      std::iota(in_doubles_.begin(), in_doubles_.end(), 0u);
      return;
    }
    std::vector<double> minor(std::size_t{m} * m);
    std::vector<double> scaled(minor.size());
    std::int64_t shift = 0;
    for (std::uint32_t e = 0; e < n_ * n_; ++e) {
      LayMinor(e, minor.data(), 1);
      (ScaleIntoDoubleRange(minor.data(), m, 1, scaled.data(), shift) ? in_doubles_ : in_wide_).push_back(e);
    }
  }

  // Spreads the work over `threads`: with more than one, every thread but
  // the chain's own comes to make the chain's terms once the minors are
  // all taken, so the processors the minors leave make them from the
  // start and the others as they come free.
  void Share(unsigned threads) {
    if (!in_doubles_matrix_ || n_ < kSmallestSharedChain || n_ > kLargestBlockedRows || threads < 2) return;
    helpers_ = threads - 1;
    chain_ = std::make_unique<BlockedChain>(scaled_.data(), n_, helpers_);
  }

  // Computing all of them, in nanoseconds on one processor, and the part of
  // that which is one chain no other thread can take a share of: the
  // matrix's own, unless it is shared.
  double Cost() const {
    const double shared = chain_ != nullptr ? Factorial(n_) * (kCostPerMadeTerm + kCostPerChainedTerm) : 0;
    return shared + ChainCost() + static_cast<double>(Batches()) * BatchCost() +
           static_cast<double>(in_wide_.size()) * WideMinorCost();
  }
  double ChainCost() const {
    if (chain_ != nullptr) return 0;
    return Factorial(n_) * (in_doubles_matrix_ ? kCostPerTerm : kCostPerWideTerm);
  }

  // Each task adds its cost to `progress` as it goes or when it ends.
  void ReportTo(WorkProgress* progress) { progress_ = progress; }

  std::uint32_t Tasks() const { return 1 + MinorTasks() + helpers_; }

  void RunTask(std::uint32_t task) {
    const std::uint32_t m = n_ - 1;
    if (task == 0) {
      matrix_ = chain_ != nullptr ? Chained() : ExpandDeterminant(entries_.data(), n_, progress_);
      singular_ = matrix_.IsZero() || matrix_.IsNaN();
      return;
    }
    const std::uint32_t minor_tasks = MinorTasks();
    if (task > minor_tasks) {
      chain_->Help(progress_);
      return;
    }
    // A matrix without an inverse needs no minors: on one processor, where
    // the matrix's task comes first, none is computed.
    if (singular_.load(std::memory_order_relaxed)) return;
    if (task <= in_wide_.size()) {
      const std::uint32_t e = in_wide_[task - 1];
      std::vector<double> minor(std::size_t{m} * m);
      LayMinor(e, minor.data(), 1);
      minors_[e] = ExpandWideDeterminant(minor.data(), m);
      if (progress_ != nullptr) progress_->Add(WideMinorCost());
    } else {
      const std::size_t first = (task - 1 - in_wide_.size()) * kLanes;
      const std::size_t count = std::min<std::size_t>(kLanes, in_doubles_.size() - first);
      // Lanes past the last minor stay zero and their results are dropped.
      std::vector<double> lanes(std::size_t{m} * m * kLanes);
      std::int64_t shifts[kLanes] = {};
      for (std::size_t lane = 0; lane < count; ++lane) {
        double* entries = lanes.data() + lane;
        LayMinor(in_doubles_[first + lane], entries, kLanes);
        ScaleIntoDoubleRange(entries, m, kLanes, entries, shifts[lane]);
      }
      WideNumber results[kLanes];
      ExpandScaledDeterminants(lanes.data(), shifts, m, results, progress_);
      for (std::size_t lane = 0; lane < count; ++lane) minors_[in_doubles_[first + lane]] = results[lane];
    }
  }

  WideNumber OfMatrix() const { return matrix_; }
  // The determinant of the minor for entry (i, j), at e = i * n + j.
  WideNumber OfMinor(std::uint32_t e) const { return minors_[e]; }

 private:
  // The matrix's determinant from its shared chain; a sum that left the
  // double range is computed again in the wide type.
  WideNumber Chained() {
    const double total = chain_->Add(progress_);
    if (std::isfinite(total)) return WideNumber(total).TimesPowerOfTwo(-shift_);
    return ExpandWideDeterminant(entries_.data(), n_, progress_);
  }

  std::uint32_t MinorTasks() const { return static_cast<std::uint32_t>(in_wide_.size()) + Batches(); }
  std::uint32_t Batches() const { return static_cast<std::uint32_t>((in_doubles_.size() + kLanes - 1) / kLanes); }
  double MinorTerms() const { return n_ > 0 ? Factorial(n_ - 1) : 0; }
  double BatchCost() const { return kLanes * MinorTerms() * kCostPerLaneTerm; }
  double WideMinorCost() const { return MinorTerms() * kCostPerWideTerm; }

  void LayMinor(std::uint32_t e, double* out, std::size_t stride) const {
    const std::uint32_t i = e / n_, j = e % n_, m = n_ - 1;
    for (std::uint32_t r = 0; r < m; ++r) {
      const std::uint32_t k = r < i ? r : r + 1;
      for (std::uint32_t c = 0; c < m; ++c) {
        const std::uint32_t l = c < j ? c : c + 1;
        out[(std::size_t{r} * m + c) * stride] = entries_[std::size_t{l} * n_ + k];
      }
    }
  }

  std::uint32_t n_;
  std::vector<double> entries_;
  // The matrix brought into the double range, for its shared chain, and
  // whether it could be.
  std::vector<double> scaled_;
  std::int64_t shift_ = 0;
  bool in_doubles_matrix_ = false;
  std::unique_ptr<BlockedChain> chain_;
  std::uint32_t helpers_ = 0;
  std::vector<std::uint32_t> in_doubles_;
  std::vector<std::uint32_t> in_wide_;
  WorkProgress* progress_ = nullptr;
  WideNumber matrix_;
  std::atomic<bool> singular_{false};
  std::vector<WideNumber> minors_;
};

// The inverse from the determinants once all are computed, on `threads`.
Matrix Invert(Determinants& determinants, std::uint32_t n, unsigned threads) {
  RunTasks(determinants.Tasks(), threads, [&](std::uint32_t task) { determinants.RunTask(task); });
  Matrix result;
  const WideNumber det = determinants.OfMatrix();
  if (det.IsZero() || det.IsNaN()) return result;
  // The zero test saw the wide value; every division uses it as a double.
  const WideNumber divisor(det.ToDouble());
  for (std::uint32_t i = 0; i < n; ++i) {
    result.AppendNew();
    for (std::uint32_t j = 0; j < n; ++j) {
      double value = (determinants.OfMinor(i * n + j) / divisor).ToDouble();
      if ((i + j) % 2 == 1) value = value * -1.0;
      result.Last().AppendNew();
      result.Last().Last() = value;
    }
  }
  return result;
}

}  // namespace

Matrix Inverse(const Matrix& a, WorkProgress* progress) {
  Determinants determinants(a);
  const unsigned threads = ThreadsWorthStarting(determinants.Cost(), UsableProcessors());
  determinants.Share(threads);
  if (progress != nullptr) {
    progress->Plan(determinants.Cost(), determinants.ChainCost(), threads);
    determinants.ReportTo(progress);
  }
  return Invert(determinants, a.Count(), threads);
}

Matrix InverseOnThreads(const Matrix& a, unsigned threads) {
  Determinants determinants(a);
  determinants.Share(threads);
  return Invert(determinants, a.Count(), threads);
}

}  // namespace matrix
