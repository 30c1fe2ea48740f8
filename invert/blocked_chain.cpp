#include "invert/blocked_chain.h"

#include <algorithm>

#include "invert/expansion_kernel.h"

namespace matrix {

namespace {

// A total that keeps the terms instead of adding them: the chain's terms in
// their order, each with its sign.
struct TermWriter {
  double* next;

  friend TermWriter operator+(TermWriter writer, double term) {
    *writer.next = term;
    return {writer.next + 1};
  }
  friend TermWriter operator-(TermWriter writer, double term) {
    *writer.next = -term;
    return {writer.next + 1};
  }
};

std::uint64_t Arrangements(std::uint32_t n, std::uint32_t rows) {
  std::uint64_t count = 1;
  for (std::uint32_t k = 0; k < rows; ++k) count *= n - k;
  return count;
}

}  // namespace

BlockedChain::BlockedChain(const double* entries, std::uint32_t n, unsigned helpers)
    : entries_(entries), n_(n), blocks_(Arrangements(n, n - kBlockRows)) {
  // Two blocks a thread: one being made, one waiting to be added.
  const std::uint64_t slots = std::min<std::uint64_t>(blocks_, 2 * (std::uint64_t{helpers} + 1));
  for (std::uint64_t s = 0; s < slots; ++s) slots_.push_back(std::make_unique<Slot>());
  wake_every_ = std::max<std::uint64_t>(1, slots / 2);
}

bool BlockedChain::Claim(std::uint64_t& block) {
  block = next_.load();
  for (;;) {
    if (block >= blocks_ || block >= added_.load() + slots_.size()) return false;
    if (next_.compare_exchange_weak(block, block + 1)) return true;
  }
}

// Block b is the b-th arrangement, in lexicographic order, of columns for
// the rows before the last kBlockRows: choosing the free column of rank r
// adds r inversions and one factor to the product, left to right as in
// every term. The rest of each term is the expansion of the last rows over
// the columns left, in increasing order, begun with that product.
void BlockedChain::Make(std::uint64_t block, std::uint32_t* scratch, WorkProgress* progress) {
  const std::uint32_t lead = n_ - kBlockRows;
  std::uint32_t free[kLargestBlockedRows];
  for (std::uint32_t c = 0; c < n_; ++c) free[c] = c;
  std::uint32_t ranks[kLargestBlockedRows];
  std::uint64_t rest = block;
  for (std::uint32_t row = lead; row-- > 0;) {
    ranks[row] = static_cast<std::uint32_t>(rest % (n_ - row));
    rest /= n_ - row;
  }
  double prefix = 1.0;
  bool negative = false;
  std::uint32_t left = n_;
  for (std::uint32_t row = 0; row < lead; ++row) {
    const std::uint32_t r = ranks[row];
    prefix = prefix * entries_[std::size_t{row} * n_ + free[r]];
    negative = negative != (r % 2 == 1);
    for (std::uint32_t k = r; k + 1 < left; ++k) free[k] = free[k + 1];
    --left;
  }
  double last_rows[kBlockRows * kBlockRows];
  for (std::uint32_t r = 0; r < kBlockRows; ++r) {
    for (std::uint32_t c = 0; c < kBlockRows; ++c) {
      last_rows[r * kBlockRows + c] = entries_[std::size_t{lead + r} * n_ + free[c]];
    }
  }
  Slot& slot = *slots_[block % slots_.size()];
  Expansion<double, TermWriter>(last_rows, kBlockRows, scratch).Run(TermWriter{slot.terms}, prefix, negative);
  const double guess = latest_.load(std::memory_order_relaxed);
  for (std::size_t run = 0; run < kRuns; ++run) {
    slot.runs[run] = SummarizeRun(slot.terms + run * kRunTerms, kRunTerms, guess);
    slot.whole = run == 0 ? slot.runs[0] : Compose(slot.whole, slot.runs[run]);
  }
  slot.made.store(block, std::memory_order_release);
  slot.made.notify_all();
  if (progress != nullptr) progress->Add(kBlockTerms * kCostPerMadeTerm);
}

double BlockedChain::Add(WorkProgress* progress) {
  std::uint32_t scratch[kBlockRows * (kBlockRows + 1)];
  double total = 0.0;
  for (std::uint64_t block = 0; block < blocks_; ++block) {
    Slot& slot = *slots_[block % slots_.size()];
    for (;;) {
      const std::uint64_t made = slot.made.load(std::memory_order_acquire);
      if (made == block) break;
      // Rather than wait, make the next block nobody has taken; only a
      // block being made elsewhere is waited for.
      std::uint64_t next = 0;
      if (Claim(next)) {
        Make(next, scratch, progress);
      } else {
        slot.made.wait(made, std::memory_order_acquire);
      }
    }
    // The whole block in one step where it can be, else a run at a time.
    if (!AddSummarized(total, slot.whole)) {
      for (std::size_t run = 0; run < kRuns; ++run) {
        total = AddRun(total, slot.runs[run], slot.terms + run * kRunTerms, kRunTerms);
      }
    }
    latest_.store(total, std::memory_order_relaxed);
    added_.store(block + 1);
    // Helpers waiting for free slots are woken when half the slots have
    // come free, not for every block: each wake costs the chain a system
    // call. The last block wakes them all to end.
    if ((block + 1) % wake_every_ == 0 || block + 1 == blocks_) added_.notify_all();
    if (progress != nullptr) progress->AddToChain(kBlockTerms * kCostPerChainedTerm);
  }
  return total;
}

void BlockedChain::Help(WorkProgress* progress) {
  std::uint32_t scratch[kBlockRows * (kBlockRows + 1)];
  for (;;) {
    const std::uint64_t added = added_.load();
    std::uint64_t block = 0;
    if (Claim(block)) {
      Make(block, scratch, progress);
    } else if (next_.load() >= blocks_) {
      return;
    } else {
      // Every free slot is taken: wait for the chain to free some.
      added_.wait(added);
    }
  }
}

}  // namespace matrix
