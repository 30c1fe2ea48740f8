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

// Below 11 rows the matrix's chain takes a few milliseconds, and sharing it
// costs more in threads setting out and caches filling than it saves.
// Beyond 20 the blocks could not be counted in 64 bits; no such chain ends
// in a lifetime anyway.
inline constexpr std::uint32_t kSmallestSharedRows = 11;
inline constexpr std::uint32_t kLargestBlockedRows = 20;

// Rough costs in nanoseconds on one processor, as the expansion's
// (kCostPerLaneTerm): making and summarizing a term of a block, and adding
// it in the chain. The first weighs the progress line's share done; the
// second also decides whether a walk over the non-zero terms beats the
// chain; neither decides a result. A term made with every processor
// sharing the chain costs about nine lane terms, waits and all, against
// seven on one processor: the share is weighed at the former.
inline constexpr double kCostPerMadeTerm = 2.1;
inline constexpr double kCostPerChainedTerm = 0.15;

// What a chain did, for measuring it, counted a block at a time so that
// counting costs nothing worth measuring.
struct ChainCounts {
  // Runs summarized for the binade their block's start was guessed in, and
  // again for their own guess in another binade.
  std::uint64_t runs_summarized = 0;
  std::uint64_t runs_summarized_again = 0;
  // Added in a step: whole blocks, groups of blocks that were not, and runs
  // of groups that were not; and terms added one at a time.
  std::uint64_t blocks_whole = 0;
  std::uint64_t groups_whole = 0;
  std::uint64_t runs_whole = 0;
  std::uint64_t terms_one_by_one = 0;
  // Blocks whose terms the adding thread made again, their maker having
  // guessed they would be added whole.
  std::uint64_t blocks_made_again = 0;
  // Blocks the adding thread made itself; the times it waited for a block
  // made elsewhere, and for how long; the times a helper waited for the
  // chain to free a slot.
  std::uint64_t blocks_made_by_chain = 0;
  std::uint64_t chain_waits = 0;
  double chain_wait_seconds = 0;
  std::uint64_t helper_waits = 0;
};

class BlockedChain {
 public:
  // The chain of the n x n matrix whose entry (r, c) is entries[r * n + c],
  // a scaled matrix whose products all stay in the normal range (see
  // ScaleIntoDoubleRange), kBlockRows < n <= kLargestBlockedRows;
  // `helpers` threads may join in.
  BlockedChain(const double* entries, std::uint32_t n, unsigned helpers);

  ~BlockedChain();
  BlockedChain(const BlockedChain&) = delete;
  BlockedChain& operator=(const BlockedChain&) = delete;

  // The determinant of the scaled matrix in plain doubles, as the single
  // chain computes it; run by one thread, which also makes the blocks no
  // helper has taken. With `progress` the chain and the blocks it makes
  // are added there.
  double Add(WorkProgress* progress);

  // Makes blocks until every one is taken; run by any number of other
  // threads, at any time, ending at once when there is nothing left, or
  // when there is no memory for the thread's own blocks.
  void Help(WorkProgress* progress);

  // What the chain did so far; once Add and every Help have returned, all
  // of it.
  ChainCounts Counts() const;

 private:
  // A block as its maker keeps it, what the chain reads of every block,
  // what a block is guessed to add, a thread's own few blocks, and where a
  // block begins: blocked_chain.cpp.
  struct Made;
  struct Slot;
  struct Told;
  class Workshop;
  struct Located;

  // Claims the next block not yet taken whose slot is free, if any: for the
  // adding thread, which must never wait for a slot.
  bool Claim(std::uint64_t& block);
  // Whether the chain has added the block in `made`, so it may be reused.
  bool Added(const Made& made) const;
  // Waits until the chain has added `block`.
  void WaitUntilAdded(std::uint64_t block) const;
  // Roughly where the chain's total will be when it reaches `block`, and
  // what the blocks before it are told to add from the chain's start.
  struct Guessed {
    double start;
    double reach;
  };
  Guessed Guess(std::uint64_t block) const;
  // Writes to `rows` the last kBlockRows rows in the kBlockRows `columns`.
  void LastRows(const std::uint32_t* columns, double* rows) const;
  // Where `block` begins: its prefix, its sign and its last rows.
  Located Locate(std::uint64_t block) const;
  // The entry where `block` is told.
  Told& ToldOf(std::uint64_t block);
  // Tells roughly what the block adds to the total, for the guesses of the
  // blocks after it, and returns it.
  double Tell(std::uint64_t block, const Located& located);
  // Writes the terms of the block at `located` to `terms`.
  static void MakeTerms(const Located& located, double* terms);
  // Summarizes in `made` each run of the block's `terms` for the binade the
  // chain's total is guessed to be in when it reaches that run, the first
  // from `start`, keeps the terms there where the block may not be added
  // whole, and returns the summary of the whole block.
  RunSummary Summarize(Made& made, const double* terms, double start);
  // Makes `block`, found at `located` and told to change the total by
  // `change`, in the workshop's next place, which holds no block still to
  // be added, and publishes its summary in its slot.
  void Make(std::uint64_t block, const Located& located, double change, Workshop& workshop, WorkProgress* progress);
  // Returns once `block` is made, making blocks in `workshop` meanwhile;
  // for the adding thread.
  void AwaitOrMake(std::uint64_t block, Workshop& workshop, WorkProgress* progress);
  // `total` after the terms of `block`, whose slot is `slot`.
  double AddBlock(double total, std::uint64_t block, const Slot& slot);

  const double* entries_;
  std::uint32_t n_;
  std::uint64_t blocks_;
  // Roughly the determinant of the last rows in each set of columns, by
  // the set's rank: a block's depends on its set alone, which thousands of
  // blocks share.
  std::vector<double> rough_;
  std::vector<std::unique_ptr<Slot>> slots_;
  // Twice as many as the slots: a block is told once taken, and each
  // helper may hold a take past the slots while it waits for one, so the
  // blocks still to be added never share an entry.
  std::unique_ptr<Told[]> told_;
  // The adding thread's own places, made with the chain: helpers may fill
  // every slot before it starts, and wait for it, so it must not fail to
  // start for want of memory.
  std::unique_ptr<Workshop> own_;
  // The next block to take, which the makers take turns to move; the
  // number the chain has added so far, its latest total and the reach of
  // the block it added last, which the guesses start from, all written by
  // the chain alone. Each side on a cache line of its own, so that neither
  // side's writes make the other's reads wait.
  alignas(64) std::atomic<std::uint64_t> next_{0};
  alignas(64) std::atomic<std::uint64_t> added_{0};
  std::atomic<double> latest_{0.0};
  std::atomic<double> latest_reach_{0.0};
  // The counts the makers keep, each added once a block, and those of the
  // adding thread alone, which it writes on every block: on lines of their
  // own too.
  alignas(64) std::atomic<std::uint64_t> runs_summarized_again_{0};
  std::atomic<std::uint64_t> helper_waits_{0};
  alignas(64) ChainCounts chain_counts_;
};

}  // namespace matrix
