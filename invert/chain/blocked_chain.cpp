#include "invert/chain/blocked_chain.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "engine/ordered_sum.h"
#include "engine/rough_determinant.h"
#include "engine/step_costs.h"

namespace matrix {

namespace {

// Returns once `done()`. What a thread waits for, a block being made or
// one being added, comes within microseconds: so it looks again at once
// for as long as a block takes to make, 50 us, and only then sleeps, in
// turns of 20 us: sleeping at once would leave the chain, once it caught
// up, making blocks alone while the helpers slept. It is never woken: waking
// the chain would cost each maker, on every block, a barrier that waits
// for all of the block's terms to reach memory, and waking the helpers
// would cost the chain, which every thread waits for, a system call.
template <typename Done>
void LookUntil(const Done& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

// The number of ways to choose k of n, for n up to the largest chain.
constexpr std::uint64_t Choose(std::uint32_t n, std::uint32_t k) {
  if (k > n) return 0;
  std::uint64_t count = 1;
  for (std::uint32_t i = 1; i <= k; ++i) count = count * (n - k + i) / i;
  return count;
}

// The rank of the set of kBlockRows columns columns[0] < columns[1] < ...
// among all such sets of columns below n: the sum of C(columns[k], k + 1),
// which numbers them 0, 1, ... without gaps.
std::size_t SetRank(const std::uint32_t* columns) {
  std::size_t rank = 0;
  for (std::uint32_t k = 0; k < kBlockRows; ++k) rank += Choose(columns[k], k + 1);
  return rank;
}

std::uint64_t Arrangements(std::uint32_t n, std::uint32_t rows) {
  std::uint64_t count = 1;
  for (std::uint32_t k = 0; k < rows; ++k) count *= n - k;
  return count;
}

// The runs of a block, 90 of 56 terms.
constexpr std::size_t kRunTerms = 56;
constexpr std::size_t kRuns = kBlockTerms / kRunTerms;
static_assert(kRuns * kRunTerms == kBlockTerms && kRunTerms <= kOrderedSumRun);
// The runs in groups of ten, each group also summarized whole: a block
// that cannot be added whole is added a group at a time where it can.
constexpr std::size_t kGroupRuns = 10;
constexpr std::size_t kGroups = kRuns / kGroupRuns;
static_assert(kGroups * kGroupRuns == kRuns);

// Blocks made ahead of the chain, a thread's share: enough that while the
// chain adds a stretch of blocks one term at a time the makers go on, and
// it then adds theirs whole. Blocks made far ahead still meet the chain in
// the binade they were summarized for, as each is summarized where the
// blocks made before it are guessed to take the total.
constexpr std::size_t kSlotsPerThread = 8;

// Blocks a helper takes at once. Every take moves the one counter all the
// makers share, and waits for its cache line: with many helpers, taking
// one at a time would make that wait a large part of a block's time.
constexpr std::uint64_t kTakenBlocks = 2;
static_assert(kTakenBlocks <= kSlotsPerThread);

// The work done is told to the progress a stretch of blocks at a time:
// every thread adding to its one shared counter on every block would make
// that counter's cache line what the chain waits for.
constexpr std::uint64_t kBlocksPerReport = 64;
constexpr double kMadeBlockCost = kBlockTerms * kCostPerMadeTerm;
constexpr double kChainedBlockCost = kBlockTerms * kCostPerChainedTerm;

// A block as its maker keeps it, in memory of the thread that made it: the
// summaries of its runs and groups, which the chain reads only for a block
// it cannot add whole, and the terms of a block its maker guesses it may
// not add whole. The terms are made in the maker's one place for them,
// which stays in its processor's cache; the chain makes them again for a
// block whose terms were not kept, the same bits from the same operations.
struct Made {
  std::uint64_t block = UINT64_MAX;
  bool kept = false;
  double terms[kBlockTerms];
  RunSummary runs[kRuns];
  RunSummary groups[kGroups];
};

// What the chain reads of every block: its index once it is made, the
// summary of all its runs together, and where the rest is. Each on a line
// of its own, as neighbouring blocks have different makers.
struct alignas(64) Slot {
  std::atomic<std::uint64_t> made{UINT64_MAX};
  RunSummary whole;
  const Made* source = nullptr;
  // What the blocks up to this one are told to add, for the guesses to
  // start from once the chain has added it.
  double reach = 0;
};

// Roughly what a block adds to the chain's total, once `block` is its
// index, and what all blocks up to it add from the chain's start, once
// `reached` is: apart from the slots and side by side, so that a guess,
// which reads those of the blocks made just before its own, reads two to a
// cache line.
struct Told {
  std::atomic<std::uint64_t> block{UINT64_MAX};
  std::atomic<double> change{0.0};
  std::atomic<std::uint64_t> reached{UINT64_MAX};
  std::atomic<double> reach{0.0};
};

// A thread's own few blocks, reused in turn, and its place for a block's
// terms.
class Workshop {
 public:
  Workshop() : made_(new Made[kOwnBlocks]), terms_(new double[kBlockTerms]) {}
  // The one to use next, or `later` after it, and the block it still
  // holds.
  Made& Next(std::size_t later = 0) { return made_[(uses_ + later) % kOwnBlocks]; }
  double* Terms() { return terms_.get(); }
  void Used() { ++uses_; }
  // The blocks made here not yet told to the progress.
  std::uint64_t Untold() const { return uses_ % kBlocksPerReport; }
  // The last block made here, or none.
  std::uint64_t Last() const { return uses_ == 0 ? UINT64_MAX : made_[(uses_ - 1) % kOwnBlocks].block; }

 private:
  // A take more than a thread's share of slots, so that it can make the
  // blocks it takes while its share waits to be added.
  static constexpr std::size_t kOwnBlocks = kSlotsPerThread + kTakenBlocks;
  std::unique_ptr<Made[]> made_;
  std::unique_ptr<double[]> terms_;
  std::uint64_t uses_ = 0;
};

// Block b is the b-th arrangement, in lexicographic order, of columns for
// the rows before the last kBlockRows: choosing the free column of rank r
// adds r inversions and one factor to the product, left to right as in
// every term. The rest of each term is the expansion of the last rows over
// the columns left, in increasing order, begun with that product.
struct Located {
  double prefix = 1.0;
  bool negative = false;
  // The rank of the set of columns the last rows take (SetRank).
  std::size_t columns = 0;
  double last_rows[kBlockRows * kBlockRows];
};

}  // namespace

class BlockedChain::State {
 public:
  State(const double* entries, std::uint32_t n, unsigned helpers);
  double Add(WorkProgress* progress);
  void Help(WorkProgress* progress);
  ChainCounts Counts() const;

 private:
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

BlockedChain::State::State(const double* entries, std::uint32_t n, unsigned helpers)
    : entries_(entries),
      n_(n),
      blocks_(Arrangements(n, n - kBlockRows)),
      rough_(Choose(n, kBlockRows)),
      own_(std::make_unique<Workshop>()) {
  // Every set of columns in the order of their ranks, each next one from
  // the one before as a counter counts.
  std::uint32_t columns[kBlockRows];
  for (std::uint32_t k = 0; k < kBlockRows; ++k) columns[k] = k;
  for (std::size_t rank = 0; rank < rough_.size(); ++rank) {
    double rows[kBlockRows * kBlockRows];
    LastRows(columns, rows);
    // What a block's terms add up to, but for its prefix.
    rough_[rank] = RoughDeterminant(rows, kBlockRows);
    std::uint32_t k = 0;
    while (k + 1 < kBlockRows && columns[k] + 1 == columns[k + 1]) {
      columns[k] = k;
      ++k;
    }
    ++columns[k];
  }
  const std::uint64_t slots = std::min<std::uint64_t>(blocks_, kSlotsPerThread * (std::uint64_t{helpers} + 1));
  for (std::uint64_t s = 0; s < slots; ++s) slots_.push_back(std::make_unique<Slot>());
  told_ = std::make_unique<Told[]>(2 * slots);
}

void BlockedChain::State::LastRows(const std::uint32_t* columns, double* rows) const {
  const std::uint32_t lead = n_ - kBlockRows;
  for (std::uint32_t r = 0; r < kBlockRows; ++r) {
    for (std::uint32_t c = 0; c < kBlockRows; ++c) {
      rows[r * kBlockRows + c] = entries_[std::size_t{lead + r} * n_ + columns[c]];
    }
  }
}

bool BlockedChain::State::Added(const Made& made) const {
  return made.block == UINT64_MAX || made.block < added_.load();
}

Told& BlockedChain::State::ToldOf(std::uint64_t block) { return told_[block % (2 * slots_.size())]; }

bool BlockedChain::State::Claim(std::uint64_t& block) {
  block = next_.load();
  for (;;) {
    if (block >= blocks_ || block >= added_.load() + slots_.size()) return false;
    if (next_.compare_exchange_weak(block, block + 1)) return true;
  }
}

void BlockedChain::State::WaitUntilAdded(std::uint64_t block) const {
  LookUntil([this, block] { return added_.load(std::memory_order_acquire) > block; });
}

// The latest total, and what each block taken since is roughly to add. A
// wrong guess costs the chain time, never bits: a summary is added only
// where it holds. The blocks told since are summed back from `block` only
// as far as the nearest one whose maker has published its reach: the
// difference of two reaches stands for the blocks between them. Summing
// every block back to the chain's latest read a cache line of each of the
// last hundred blocks, each written by another processor, on every block.
BlockedChain::State::Guessed BlockedChain::State::Guess(std::uint64_t block) const {
  const std::uint64_t added = added_.load(std::memory_order_acquire);
  const double latest = latest_.load(std::memory_order_relaxed);
  const double anchor = latest_reach_.load(std::memory_order_relaxed);
  const std::size_t told = 2 * slots_.size();
  std::size_t index = block % told;
  double sum = 0;
  for (std::uint64_t b = block; b > added;) {
    --b;
    index = index == 0 ? told - 1 : index - 1;
    const Told& entry = told_[index];
    if (entry.reached.load(std::memory_order_acquire) == b) {
      const double reach = sum + entry.reach.load(std::memory_order_relaxed);
      return {latest + (reach - anchor), reach};
    }
    if (entry.block.load(std::memory_order_acquire) == b) sum += entry.change.load(std::memory_order_relaxed);
  }
  return {latest + sum, anchor + sum};
}

Located BlockedChain::State::Locate(std::uint64_t block) const {
  const std::uint32_t lead = n_ - kBlockRows;
  std::uint32_t free[kLargestBlockedRows];
  for (std::uint32_t c = 0; c < n_; ++c) free[c] = c;
  std::uint32_t ranks[kLargestBlockedRows];
  std::uint64_t rest = block;
  for (std::uint32_t row = lead; row-- > 0;) {
    ranks[row] = static_cast<std::uint32_t>(rest % (n_ - row));
    rest /= n_ - row;
  }
  Located located;
  std::uint32_t left = n_;
  for (std::uint32_t row = 0; row < lead; ++row) {
    const std::uint32_t r = ranks[row];
    located.prefix = located.prefix * entries_[std::size_t{row} * n_ + free[r]];
    located.negative = located.negative != (r % 2 == 1);
    for (std::uint32_t k = r; k + 1 < left; ++k) free[k] = free[k + 1];
    --left;
  }
  LastRows(free, located.last_rows);
  located.columns = SetRank(free);
  return located;
}

// Told before the block's terms are made: the blocks after it may be
// summarized sooner. A change that is not finite would leave every reach
// after it so; it says nothing useful anyway.
double BlockedChain::State::Tell(std::uint64_t block, const Located& located) {
  Told& told = ToldOf(block);
  double change = located.prefix * rough_[located.columns];
  if (located.negative) change = -change;
  if (!std::isfinite(change)) change = 0;
  told.change.store(change, std::memory_order_relaxed);
  told.block.store(block, std::memory_order_release);
  return change;
}

// First all runs for the block's start, side by side; then, where the
// block may leave the start's binade, again any run whose own guess lies in
// another, and the terms are kept. Runs of one group or block in different
// binades make that group or block one the chain cannot add whole.
RunSummary BlockedChain::State::Summarize(Made& made, const double* terms, double start) {
  SummarizeRuns(terms, kRuns, kRunTerms, start, made.runs);
  const auto compose = [&made] {
    for (std::size_t group = 0; group < kGroups; ++group) {
      made.groups[group] = Compose(made.runs + group * kGroupRuns, kGroupRuns);
    }
    return Compose(made.groups, kGroups);
  };
  const RunSummary whole = compose();
  // Where the whole block added to the start stays in its binade, so does
  // every guess along it.
  double end = start;
  made.kept = !AddSummarized(end, whole);
  if (!made.kept) return whole;
  std::copy(terms, terms + kBlockTerms, made.terms);
  double guess = start;
  std::uint64_t again = 0;
  for (std::size_t run = 0; run < kRuns; ++run) {
    const double* run_terms = terms + run * kRunTerms;
    if (BinadeOf(guess) != made.runs[run].binade) {
      made.runs[run] = SummarizeRun(run_terms, kRunTerms, guess);
      ++again;
    }
    guess += RoughSum(made.runs[run], run_terms, kRunTerms);
  }
  if (again == 0) return whole;
  runs_summarized_again_.fetch_add(again, std::memory_order_relaxed);
  return compose();
}

void BlockedChain::State::MakeTerms(const Located& located, double* terms) {
  static const BlockTermsKernel make = FastestKernel(kBlockTermsKernels);
  make(located.last_rows, located.prefix, located.negative, terms);
}

void BlockedChain::State::Make(std::uint64_t block, const Located& located, double change, Workshop& workshop,
                               WorkProgress* progress) {
  Made& made = workshop.Next();
  made.block = block;
  MakeTerms(located, workshop.Terms());
  // The reach is published before the runs are summarized: the guesses of
  // the blocks after this one stop here the sooner.
  const Guessed guessed = Guess(block);
  Told& told = ToldOf(block);
  const double reach = guessed.reach + change;
  told.reach.store(reach, std::memory_order_relaxed);
  told.reached.store(block, std::memory_order_release);
  const RunSummary whole = Summarize(made, workshop.Terms(), guessed.start);
  workshop.Used();
  if (progress != nullptr && workshop.Untold() == 0) progress->Add(kBlocksPerReport * kMadeBlockCost);
  Slot& slot = *slots_[block % slots_.size()];
  slot.whole = whole;
  slot.source = &made;
  slot.reach = reach;
  slot.made.store(block, std::memory_order_release);
}

// While the block is not made, the chain makes the next block nobody has
// taken, in a place that holds no block still to be added: adding a block
// takes a fraction of the time making one does, so the chain catches up
// with the blocks made meanwhile at once, and its thread works rather than
// waits.
void BlockedChain::State::AwaitOrMake(std::uint64_t block, Workshop& workshop, WorkProgress* progress) {
  const Slot& slot = *slots_[block % slots_.size()];
  for (;;) {
    const std::uint64_t made = slot.made.load(std::memory_order_acquire);
    if (made == block) return;
    std::uint64_t next = 0;
    if (Added(workshop.Next()) && Claim(next)) {
      const Located located = Locate(next);
      Make(next, located, Tell(next, located), workshop, progress);
      ++chain_counts_.blocks_made_by_chain;
    } else {
      const auto start = std::chrono::steady_clock::now();
      LookUntil([&slot, made] { return slot.made.load(std::memory_order_acquire) != made; });
      ++chain_counts_.chain_waits;
      chain_counts_.chain_wait_seconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
}

// The whole block in one step where it can be, else a group of runs at a
// time, else a run at a time.
double BlockedChain::State::AddBlock(double total, std::uint64_t block, const Slot& slot) {
  ChainCounts& counts = chain_counts_;
  if (AddSummarized(total, slot.whole)) {
    ++counts.blocks_whole;
    return total;
  }
  const Made& made = *slot.source;
  const double* terms = made.kept ? made.terms : nullptr;
  for (std::size_t group = 0; group < kGroups; ++group) {
    if (AddSummarized(total, made.groups[group])) {
      ++counts.groups_whole;
      continue;
    }
    for (std::size_t run = group * kGroupRuns; run < (group + 1) * kGroupRuns; ++run) {
      if (AddSummarized(total, made.runs[run])) {
        ++counts.runs_whole;
      } else {
        if (terms == nullptr) {
          MakeTerms(Locate(block), own_->Terms());
          terms = own_->Terms();
          ++counts.blocks_made_again;
        }
        total = AddRun(total, made.runs[run], terms + run * kRunTerms, kRunTerms);
        counts.terms_one_by_one += kRunTerms;
      }
    }
  }
  return total;
}

double BlockedChain::State::Add(WorkProgress* progress) {
  double total = 0.0;
  for (std::uint64_t block = 0; block < blocks_; ++block) {
    AwaitOrMake(block, *own_, progress);
    const Slot& slot = *slots_[block % slots_.size()];
    total = AddBlock(total, block, slot);
    latest_reach_.store(slot.reach, std::memory_order_relaxed);
    latest_.store(total, std::memory_order_relaxed);
    // Release: the chain's reads of the block come before its maker may
    // reuse the place, and no more; a full barrier here waited for the
    // line every helper reads.
    added_.store(block + 1, std::memory_order_release);
    if (progress != nullptr && (block + 1) % kBlocksPerReport == 0) {
      progress->AddToChain(kBlocksPerReport * kChainedBlockCost);
    }
  }
  if (progress != nullptr) {
    progress->AddToChain(static_cast<double>(blocks_ % kBlocksPerReport) * kChainedBlockCost);
    progress->Add(static_cast<double>(own_->Untold()) * kMadeBlockCost);
  }
  return total;
}

void BlockedChain::State::Help(WorkProgress* progress) {
  std::optional<Workshop> room;
  try {
    room.emplace();
  } catch (const std::bad_alloc&) {
    // Helping only shares the work: without room for its own blocks a
    // thread leaves every block to the others and to the chain itself.
    return;
  }
  Workshop& workshop = *room;
  for (;;) {
    // Places of its own first: waiting for one while holding a taken
    // block could hold up the chain, which would wait for that block.
    const Made& last_place = workshop.Next(kTakenBlocks - 1);
    if (!Added(last_place)) WaitUntilAdded(last_place.block);
    // Taken in one step that never fails, however many threads take
    // blocks at once; past the last block there is nothing left.
    const std::uint64_t first = next_.fetch_add(kTakenBlocks);
    if (first >= blocks_) break;
    const std::uint64_t end = std::min(first + kTakenBlocks, blocks_);
    // All told before any is made, so that the guesses of the blocks
    // after them count them all.
    Located located[kTakenBlocks];
    double change[kTakenBlocks];
    for (std::uint64_t block = first; block < end; ++block) {
      located[block - first] = Locate(block);
      change[block - first] = Tell(block, located[block - first]);
    }
    // Their slots may still hold blocks to be added: it waits for the
    // chain to add those. Every block before them is taken by a thread
    // that can make it, the first of them into a free slot, or else by the
    // chain itself, so the chain gets there.
    if (end - 1 >= added_.load() + slots_.size()) {
      helper_waits_.fetch_add(1, std::memory_order_relaxed);
      WaitUntilAdded(end - 1 - slots_.size());
    }
    for (std::uint64_t block = first; block < end; ++block) {
      Make(block, located[block - first], change[block - first], workshop, progress);
    }
  }
  if (progress != nullptr) progress->Add(static_cast<double>(workshop.Untold()) * kMadeBlockCost);
  // The chain may still read the blocks made here.
  if (workshop.Last() != UINT64_MAX) WaitUntilAdded(workshop.Last());
}

ChainCounts BlockedChain::State::Counts() const {
  ChainCounts counts = chain_counts_;
  counts.runs_summarized = std::min(next_.load(), blocks_) * kRuns;
  counts.runs_summarized_again = runs_summarized_again_.load(std::memory_order_relaxed);
  counts.helper_waits = helper_waits_.load(std::memory_order_relaxed);
  return counts;
}

BlockedChain::BlockedChain(const double* entries, std::uint32_t n, unsigned helpers)
    : state_(std::make_unique<State>(entries, n, helpers)) {}

BlockedChain::~BlockedChain() = default;

double BlockedChain::Add(WorkProgress* progress) { return state_->Add(progress); }

void BlockedChain::Help(WorkProgress* progress) { state_->Help(progress); }

ChainCounts BlockedChain::Counts() const { return state_->Counts(); }

}  // namespace matrix
