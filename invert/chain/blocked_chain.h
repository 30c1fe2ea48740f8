// One determinant's single chain of additions shared among threads: its
// terms are made a block at a time by any thread, each block's runs
// summarized there, and one thread adds the blocks in their order, a run in
// a few operations wherever the ordered sum's proof holds. The total is the
// plain chain's to the bit, whichever threads made which blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/work_progress.h"
#include "invert/chain/block_terms_kernel.h"
#include "invert/chain/chain_counts.h"

namespace matrix {

// Below 11 rows the matrix's chain takes a few milliseconds, and sharing it
// costs more in threads setting out and caches filling than it saves.
// Beyond 20 the blocks could not be counted in 64 bits; no such chain ends
// in a lifetime anyway.
inline constexpr std::uint32_t kSmallestSharedRows = 11;
inline constexpr std::uint32_t kLargestBlockedRows = 20;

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
  // The blocks, their slots and the counters the threads share.
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace matrix
