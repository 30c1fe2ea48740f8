// One determinant's single chain of additions shared among threads: its
// terms are made a block at a time by any thread, each block's runs
// summarized there, and one thread adds the blocks in their order, a run in
// a few operations wherever the ordered sum's proof holds. The total is the
// plain chain's to the bit, whichever threads made which blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ordered_sum.h"
#include "engine/work_progress.h"
#include "invert/chain/block_terms_kernel.h"

namespace matrix {

// Beyond this the blocks could not be counted in 64 bits; no such chain
// ends in a lifetime anyway.
inline constexpr std::uint32_t kLargestBlockedRows = 20;

// Rough costs on one processor, in nanoseconds: making and summarizing a
// term of a block, and adding it in the chain. They decide how many
// threads run and what the progress line says, never a result.
inline constexpr double kCostPerMadeTerm = 1.4;
inline constexpr double kCostPerChainedTerm = 0.15;

class BlockedChain {
 public:
  // The chain of the n x n matrix whose entry (r, c) is entries[r * n + c],
  // a scaled matrix whose products all stay in the normal range (see
  // ScaleIntoDoubleRange), kBlockRows < n <= kLargestBlockedRows; `helpers` threads may join in.
  BlockedChain(const double* entries, std::uint32_t n, unsigned helpers);

  BlockedChain(const BlockedChain&) = delete;
  BlockedChain& operator=(const BlockedChain&) = delete;

  // The determinant of the scaled matrix in plain doubles, as the single
  // chain computes it; run by one thread, which also makes the blocks no
  // helper has taken. With `progress` the chain and the blocks it makes
  // are added there.
  double Add(WorkProgress* progress);

  // Makes blocks until every one is taken; run by any number of other
  // threads, at any time, ending at once when there is nothing left.
  void Help(WorkProgress* progress);

 private:
  // The runs of a block, 90 of 56 terms.
  static constexpr std::size_t kRunTerms = 56;
  static constexpr std::size_t kRuns = kBlockTerms / kRunTerms;
  static_assert(kRuns * kRunTerms == kBlockTerms && kRunTerms <= kOrderedSumRun);
  // The runs in groups of ten, each group also summarized whole: a block
  // that cannot be added whole is added a group at a time where it can.
  static constexpr std::size_t kGroupRuns = 10;
  static constexpr std::size_t kGroups = kRuns / kGroupRuns;
  static_assert(kGroups * kGroupRuns == kRuns);

  // Blocks made ahead of the chain, a thread's share: enough that while the
  // chain adds a stretch of blocks one term at a time the makers go on,
  // and it then adds theirs whole. Blocks made far ahead still meet the
  // chain in the binade they were summarized for, as each is summarized
  // where the blocks made before it are guessed to take the total.
  static constexpr std::size_t kSlotsPerThread = 8;

  // A block as its maker keeps it: in memory of the thread that made it,
  // so that writing the next one there finds it in that processor's cache.
  // The chain reads the terms and the runs' summaries only for a block it
  // cannot add whole.
  struct Made {
    std::uint64_t block = UINT64_MAX;
    double terms[kBlockTerms];
    RunSummary runs[kRuns];
    RunSummary groups[kGroups];
  };

  // What the chain reads of every block: its index once it is made, the
  // summary of all its runs together, and where the rest is.
  struct Slot {
    std::atomic<std::uint64_t> made{UINT64_MAX};
    // Roughly what the block adds to the chain's total, once `told` is its
    // index.
    std::atomic<std::uint64_t> told{UINT64_MAX};
    std::atomic<double> change{0.0};
    RunSummary whole;
    const Made* source = nullptr;
  };

  // A thread's own few blocks, reused in turn.
  class Workshop {
   public:
    Workshop() : made_(new Made[kOwnBlocks]) {}
    // The one to use next, and the block it still holds.
    Made& Next() { return made_[uses_ % kOwnBlocks]; }
    void Used() { ++uses_; }
    // The last block made here, or none.
    std::uint64_t Last() const { return uses_ == 0 ? UINT64_MAX : made_[(uses_ - 1) % kOwnBlocks].block; }

   private:
    // One more than a thread's share of slots, so that it can make a
    // block while its share waits to be added.
    static constexpr std::size_t kOwnBlocks = kSlotsPerThread + 1;
    std::unique_ptr<Made[]> made_;
    std::uint64_t uses_ = 0;
  };

  // Claims the next block not yet taken whose slot is free, if any.
  bool Claim(std::uint64_t& block);
  // Whether the chain has added the block in `made`, so it may be reused.
  bool Added(const Made& made) const { return made.block == UINT64_MAX || made.block < added_.load(); }
  // Waits until the chain has added `block`.
  void WaitUntilAdded(std::uint64_t block) const;
  // Roughly where the chain's total will be when it reaches `block`.
  double Guess(std::uint64_t block) const;
  // Makes `block` in the workshop's next place, which holds no block still
  // to be added, and publishes its summary in its slot.
  void Make(std::uint64_t block, Workshop& workshop, WorkProgress* progress);

  const double* entries_;
  std::uint32_t n_;
  std::uint64_t blocks_;
  std::vector<std::unique_ptr<Slot>> slots_;
  // The adding thread's own places, made with the chain: helpers may fill
  // every slot before it starts, and wait for it, so it must not fail to
  // start for want of memory.
  Workshop own_;
  // The next block to take, and the number the chain has added so far.
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint64_t> added_{0};
  // The helpers making blocks now.
  std::atomic<unsigned> helping_{0};
  // The chain's latest total, which the guesses start from.
  std::atomic<double> latest_{0.0};
};

}  // namespace matrix
