// What each way of computing a determinant costs, in nanoseconds on one
// processor, from the rough cost of a step of each way (engine/step_costs.h): the plan weighs
// the ways by these, the schedule spreads the threads by them, and the
// progress line reads them. None decides a result.
#pragma once

#include <cstdint>

#include "engine/step_costs.h"
#include "invert/determinant_plan.h"
#include "invert/nonzero/walk_map.h"

namespace matrix {

// Whether the single chain of additions of the matrix's own n x n
// expansion in `way` is shared on `threads` threads: its terms made on
// every thread, a block at a time, and added on one. From 11 rows, in
// doubles, on more than one thread.
bool SharesChain(DeterminantWay way, std::uint32_t n, unsigned threads);

// That expansion of every term, kDoubles or kWide, shared or not: the work
// of all threads together, and the wait for its chain.
struct ChainCost {
  double work = 0;
  double wait = 0;
};
ChainCost MatrixExpansionCost(DeterminantWay way, std::uint32_t n, bool shared);

// The expansion of every term of one m x m minor in `way`: in doubles a
// lane of a batch, else alone in the wide type.
double MinorExpansionCost(DeterminantWay way, std::uint32_t m);

// Whether an m x m minor in doubles may be a blocked chain of its own,
// made and added on one thread, and what that costs.
bool MayChainMinor(std::uint32_t m);
double ChainedMinorCost(std::uint32_t m);

// Whether n x n matrices in doubles may be expanded in pieces
// (invert/expansion/lane_pieces.h), each costing PieceCost: from 12 rows,
// as a 12x12's minors in pieces took 3 to 8% longer than whole on 9
// processors, up to as many as keep a piece's place in 32 bits.
bool MayPiece(std::uint32_t n);

// What a walk along `map`, a complete one, costs.
double WalkCost(const WalkMap& map);

// What walking a minor made from the matrix's non-zero entries costs
// besides its prefixes: making it, scaling it, finding the entries on its
// terms. Planned with its walk and told the progress once it is walked.
double NonZeroMinorSetUp(const DeterminantPlan& plan);

}  // namespace matrix
