// A batch's expansion in pieces that any thread may compute at any time:
// each piece's chains start from guesses rather than from the total before
// it, and the literal totals follow from them in order once that is known,
// a run of segments in a few operations wherever the proof below holds,
// else by adding the run's terms again in their literal order. The totals
// are those of the batch's single chains to the bit.
#pragma once

#include <cstdint>
#include <vector>

#include "invert/expansion/piece_kernel.h"

namespace matrix {

// The pieces of an n x n expansion, n > kPieceRows: the arrangements of its
// first n - kPieceRows rows, n! / kPieceRows!.
std::uint64_t PiecesOf(std::uint32_t n);

// What a piece of a batch in `lanes` lanes costs.
inline double PieceCost(std::uint32_t lanes) { return kPieceTerms * PieceTermCost(lanes); }

// Roughly the total each lane's chain has reached where each piece begins,
// guesses[p * lanes + l] for lane l and piece p, from the rough determinant
// below each prefix: the first exactly 0, where the chain starts.
std::vector<double> GuessPieceStarts(const double* entries, std::uint32_t lanes, std::uint32_t n);

// Consecutive segments of one lane's piece whose first chain stayed in one
// binade, as the composition reads them: from first_segment up to
// end_segment, the first chain's range, and both chains' totals at its end.
struct SegmentRun {
  std::uint32_t first_segment = 0;
  std::uint32_t end_segment = 0;
  double lowest = 0;
  double highest = 0;
  double first_end = 0;
  double second_end = 0;
};

// A piece's runs for all its lanes, lane l's from runs[starts[l]] up to
// runs[starts[l + 1]].
struct PieceResult {
  std::vector<SegmentRun> runs;
  std::vector<std::uint32_t> starts;
};

// Piece `piece` of the `lanes` n x n matrices in `entries`, laid out as for
// the lane kernel, lane l's first chain from guesses[l], its guess for the
// piece as GuessPieceStarts gives it, and the second a grid step above.
PieceResult ExpandPiece(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint64_t piece,
                        const double* guesses);

// Pieces first, ..., first + count - 1 of the one n x n matrix `entries`,
// count <= kLanes, at once, each as a lane of its own, from guesses[0],
// ...: one single lane's runs for each, as ExpandPiece over that lane would
// give them.
std::vector<PieceResult> ExpandPiecesOfOne(const double* entries, std::uint32_t n, std::uint64_t first,
                                           std::uint32_t count, const double* guesses);

// A piece's runs as numbers, appended to `numbers`, and back: what passes
// a piece between processes. The numbers are doubles, and counts and
// places below 2^53 are exact among them. Each run comes back as it was
// but for its range, which may reach nearer its binade's edges, by at most
// 1/64 of the distance: the composition's proof holds for any range
// holding the chain's.
void AppendPieceResult(const PieceResult& result, std::vector<double>& numbers);
PieceResult PieceResultFrom(const double* numbers, std::size_t count);

// What composing a lane came to: runs added in a few operations, and runs
// and their segments added term by term.
struct CompositionCounts {
  std::uint64_t runs_proved = 0;
  std::uint64_t runs_added_again = 0;
  std::uint64_t segments_added_again = 0;
};

// The literal total of a lane after the terms of piece `piece`, from
// `total` before them and the piece's `result`: lane `lane` of `lanes`,
// whose n x n matrix is also at `lane_entries` on its own, its guess at
// guesses[piece * lanes + lane]. `scratch` holds n * (n + 1) numbers.
// Counted in `counts`; allocates nothing.
double AddPiece(double total, const PieceResult& result, std::uint64_t piece, std::uint32_t lane, std::uint32_t lanes,
                const double* guesses, const double* lane_entries, std::uint32_t n, std::uint32_t* scratch,
                CompositionCounts& counts);

}  // namespace matrix
