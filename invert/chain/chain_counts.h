// What a shared chain did, for measuring it: the benchmark's and the
// tests' view of how its blocks were made and added.
#pragma once

#include <cstdint>

namespace matrix {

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

}  // namespace matrix
