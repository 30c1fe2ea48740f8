// The second stage of an inverse: the planned determinants computed as
// tasks any thread may take, in any order, and their results.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/wide_number.h"
#include "engine/work_progress.h"
#include "invert/chain/blocked_chain.h"
#include "invert/determinant_plan.h"

namespace matrix {

// The determinants of the matrix and of its minors, as the full expansion
// gives them, unrounded; minors[e] serves entry e = i * n + j.
struct Determinants {
  WideNumber matrix;
  std::vector<WideNumber> minors;
};

// Task 0 is the matrix's own determinant: its single chain of n! additions
// is the longest wait, so from 11 rows on, with more than one thread, it is
// shared, and every thread but the chain's own comes to make its terms once
// the minors are all taken. The exact minors are one task, all at once;
// minors in doubles go kLanes to a task, one per lane; the others one to a
// task, in the wide type.
class DeterminantTasks {
 public:
  // The tasks of `plan`, which must outlive them, for `threads` threads.
  DeterminantTasks(const DeterminantPlan& plan, unsigned threads);

  bool ChainShared() const { return chain_ != nullptr; }
  // Each task adds its cost to `progress` as it goes or when it ends.
  void ReportTo(WorkProgress* progress) { progress_ = progress; }

  std::uint32_t Count() const { return 1 + MinorTasks() + helpers_; }
  // Runs task `task`, on any thread, each once.
  void Run(std::uint32_t task);

  // Once every task has run.
  const Determinants& Results() const { return results_; }

 private:
  std::uint32_t MinorTasks() const;
  std::uint32_t ExactTasks() const { return plan_.minors_exact.empty() ? 0 : 1; }
  WideNumber OfMatrix();
  void ComputeExactMinors();
  void ExpandWideMinor(std::uint32_t e);
  void ExpandBatch(std::size_t first);

  const DeterminantPlan& plan_;
  std::unique_ptr<BlockedChain> chain_;
  std::uint32_t helpers_ = 0;
  WorkProgress* progress_ = nullptr;
  std::atomic<bool> singular_{false};
  Determinants results_;
};

}  // namespace matrix
