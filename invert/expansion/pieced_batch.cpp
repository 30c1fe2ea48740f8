#include "invert/expansion/pieced_batch.h"

#include <utility>

#include "invert/expansion/permutation_expansion.h"

namespace matrix {

PiecedBatch::PiecedBatch(std::vector<double> scaled, std::uint32_t lanes, const std::int64_t* shifts,
                         std::uint32_t count, std::uint32_t n)
    : scaled_(std::move(scaled)),
      lanes_(lanes),
      count_(count),
      n_(n),
      pieces_(PiecesOf(n)),
      shifts_(shifts, shifts + count),
      guesses_(GuessPieceStarts(scaled_.data(), lanes, n)),
      results_of_pieces_(pieces_),
      done_(std::make_unique<std::atomic<bool>[]>(pieces_)),
      passed_(std::make_unique<std::atomic<std::uint32_t>[]>(pieces_)),
      lane_(std::make_unique<Lane[]>(count)),
      lanes_left_(count) {
  // All a lane's room is taken here: carrying a total on allocates
  // nothing, so it never stops half way; only a wide expansion of a total
  // that overflowed may, at the end.
  for (std::uint32_t l = 0; l < count; ++l) {
    Lane& lane = lane_[l];
    lane.entries.resize(std::size_t{n} * n);
    for (std::size_t i = 0; i < lane.entries.size(); ++i) lane.entries[i] = scaled_[i * lanes + l];
    lane.scratch.resize(std::size_t{n} * (n + 1));
  }
}

bool PiecedBatch::Expand(std::uint64_t piece, WorkProgress* progress) {
  if (done_[piece].load(std::memory_order_acquire)) return Add(piece, {}, nullptr);
  return Add(piece, ExpandPiece(scaled_.data(), lanes_, n_, piece, Guesses(piece)), progress);
}

bool PiecedBatch::ExpandTogether(std::uint64_t first, std::uint32_t count, WorkProgress* progress) {
  bool missing = false;
  for (std::uint32_t k = 0; k < count; ++k) missing = missing || !done_[first + k].load(std::memory_order_acquire);
  std::vector<PieceResult> results;
  if (missing) results = ExpandPiecesOfOne(scaled_.data(), n_, first, count, Guesses(first));
  bool finished = false;
  for (std::uint32_t k = 0; k < count; ++k) {
    finished = Add(first + k, missing ? std::move(results[k]) : PieceResult{}, progress) || finished;
  }
  return finished;
}

// A piece stored already is not stored again.
bool PiecedBatch::Add(std::uint64_t piece, PieceResult result, WorkProgress* progress) {
  if (!done_[piece].load(std::memory_order_acquire)) {
    results_of_pieces_[piece] = std::move(result);
    done_[piece].store(true, std::memory_order_release);
    if (progress != nullptr) progress->Add(PieceCost(lanes_));
  }
  bool finished = false;
  for (std::uint32_t lane = 0; lane < count_; ++lane) finished = CarryOn(lane) || finished;
  return finished;
}

// A piece done while another thread holds the lane is seen by that thread
// once it lets go, or else its maker takes the lane after it.
bool PiecedBatch::CarryOn(std::uint32_t l) {
  Lane& lane = lane_[l];
  for (;;) {
    std::unique_lock<std::mutex> hold(lane.busy, std::try_to_lock);
    if (!hold.owns_lock()) return false;
    while (lane.next < pieces_ && done_[lane.next].load(std::memory_order_acquire)) {
      const std::uint64_t piece = lane.next++;
      lane.total = AddPiece(lane.total, results_of_pieces_[piece], piece, l, lanes_, guesses_.data(),
                            lane.entries.data(), n_, lane.scratch.data(), lane.counts);
      if (passed_[piece].fetch_add(1, std::memory_order_acq_rel) + 1 == count_) {
        results_of_pieces_[piece] = PieceResult{};
      }
    }
    const std::uint64_t next = lane.next;
    if (next == pieces_) {
      if (lane.ended) return false;
      // May run out of memory for a wide expansion: ended only once made,
      // so that the task run again makes it.
      results_[l] = UnscaledDeterminant(lane.total, lane.entries.data(), n_, shifts_[l]);
      lane.ended = true;
      hold.unlock();
      return lanes_left_.fetch_sub(1, std::memory_order_acq_rel) == 1;
    }
    hold.unlock();
    if (!done_[next].load(std::memory_order_acquire)) return false;
  }
}

}  // namespace matrix
