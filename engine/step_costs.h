// The rough cost of a step of each way of computing a determinant, in
// nanoseconds on one processor, the unit WorkProgress counts in: the plan
// weighs the ways by them, the schedule spreads the threads by them, the
// progress line shows them. Measured on one machine; none decides a result.
// The ways' costs made of them are in invert/determinant_costs.h.
#pragma once

namespace matrix {

// The permutation expansion: a term of one determinant in doubles, a term
// in one of a batch's lanes and in one of a narrower batch's, a term in the
// wide type.
inline constexpr double kCostPerTerm = 1.1;
inline constexpr double kCostPerLaneTerm = 0.25;
inline constexpr double kCostPerPartLaneTerm = 0.35;
inline constexpr double kCostPerWideTerm = 8;
// A lane's term of a batch expanded in pieces, two chains and the range
// of one, with the merging of its segments, their guesses and the share
// of them added again: of a full batch and of a narrower one.
inline constexpr double kCostPerPieceLaneTerm = 0.47;
inline constexpr double kCostPerPartPieceLaneTerm = 0.55;

// The shared chain: making and summarizing a term of a block, and adding
// it in the chain. A term made with every processor sharing the chain costs
// about nine lane terms, waits and all, against seven on one processor: it
// is weighed at the former.
inline constexpr double kCostPerMadeTerm = 2.1;
inline constexpr double kCostPerChainedTerm = 0.15;
// A term of such a chain made and added on one thread, none helping: about
// five and a half lane terms.
inline constexpr double kCostPerLoneChainTerm = 1.4;

// The walk over the non-zero terms: a prefix it visits, a term it makes
// along a map, a step of drawing the map.
inline constexpr double kCostPerWalkedPrefix = 2.5;
inline constexpr double kCostPerMappedTerm = 1.5;
inline constexpr double kCostPerCountStep = 20;

// Planning a minor: each entry looked at (laying it out, its integer form,
// its scaling); each entry and row of a minor made from the matrix's
// non-zero entries (making it, scaling it, finding the entries on its
// terms).
inline constexpr double kCostPerMinorEntryPlanned = 10;
inline constexpr double kCostPerNonZeroMinorEntry = 15;

}  // namespace matrix
