// A batch of minors expanded in pieces by any threads, in any order: each
// piece's chains are added from guesses, and each lane's literal total is
// carried from piece to piece, in order, by whichever thread finds the
// next piece done, while the others go on with pieces.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/wide_number.h"
#include "engine/work_progress.h"
#include "invert/expansion/lane_pieces.h"

namespace matrix {

class PiecedBatch {
 public:
  // The `count` n x n matrices of a batch in `lanes` lanes, each brought
  // into the double range by ScaleIntoDoubleRange with shifts[l] and laid
  // out as for ExpandScaledDeterminants, in `scaled`; or one matrix in
  // one lane, whose pieces are expanded only by ExpandTogether.
  PiecedBatch(std::vector<double> scaled, std::uint32_t lanes, const std::int64_t* shifts, std::uint32_t count,
              std::uint32_t n);

  // Expands piece `piece`, on any thread, and carries each lane's total
  // on through the pieces done in order since. With `progress` the piece
  // is added there. True exactly once: for the call after which every
  // determinant is in Result. A call again for the same piece, after one
  // that ran out of memory, expands it only if it was not stored.
  bool Expand(std::uint64_t piece, WorkProgress* progress);

  // For a batch of one lane, one matrix: pieces first, ..., first + count
  // - 1, count <= kLanes, expanded at once, each in a lane
  // (ExpandPiecesOfOne), then the same.
  bool ExpandTogether(std::uint64_t first, std::uint32_t count, WorkProgress* progress);

  // The same for a piece made elsewhere, by ExpandPiece over the same
  // lanes from the guesses at Guesses(piece).
  bool Add(std::uint64_t piece, PieceResult result, WorkProgress* progress);
  const double* Guesses(std::uint64_t piece) const { return guesses_.data() + piece * lanes_; }

  // The determinant of the original matrix of lane `lane`.
  const WideNumber& Result(std::uint32_t lane) const { return results_[lane]; }

 private:
  // Where a lane's total has got to: the pieces added, the total after
  // them, whether its determinant is made, the lane's own matrix and room
  // for adding runs again; taken by one thread at a time.
  struct Lane {
    std::mutex busy;
    std::uint64_t next = 0;
    double total = 0;
    bool ended = false;
    std::vector<double> entries;
    std::vector<std::uint32_t> scratch;
    CompositionCounts counts;
  };

  // Adds the pieces done in order to lane `lane` while no other thread
  // does; true if this call added its last.
  bool CarryOn(std::uint32_t lane);

  std::vector<double> scaled_;
  std::uint32_t lanes_, count_, n_;
  std::uint64_t pieces_;
  std::vector<std::int64_t> shifts_;
  std::vector<double> guesses_;
  std::vector<PieceResult> results_of_pieces_;
  std::unique_ptr<std::atomic<bool>[]> done_;
  // The lanes past each piece, to free its results once all are.
  std::unique_ptr<std::atomic<std::uint32_t>[]> passed_;
  std::unique_ptr<Lane[]> lane_;
  std::atomic<std::uint32_t> lanes_left_;
  WideNumber results_[kLanes];
};

}  // namespace matrix
