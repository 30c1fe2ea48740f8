// The units of work an inverse's determinants are computed in, as the
// tasks take them: each one thread's from start to end, with what it
// costs in nanoseconds on one processor, and the work that no unit holds:
// the shared chain's blocks, which any thread makes in its idle time. The
// schedule weighs the threads by them, the progress line reads their
// total, and a list scheduler over them tells how long any number of
// processors would take. None decides a result.
#pragma once

#include <cstdint>
#include <vector>

#include "invert/determinant_plan.h"

namespace matrix {

// The matrix's own determinant; the exact minors, all in one unit; a
// walked minor; a minor in the wide type; a batch of minors in doubles; a
// minor in doubles as a blocked chain of its own; a piece of a batch;
// kLanes pieces of the matrix's own determinant, one a lane.
enum class UnitKind { kMatrix, kExactMinors, kWalked, kWide, kBatch, kChainedMinor, kPiece, kMatrixPiece };

struct WorkUnit {
  UnitKind kind = UnitKind::kMatrix;
  // Its place among the units of its kind; for a chained minor, among the
  // minors in doubles; for a piece, its batch's.
  std::uint32_t index = 0;
  double cost = 0;
  // A piece's place in its batch; for the matrix's, the place of its
  // kLanes pieces among the matrix's, piece / kLanes.
  std::uint32_t piece = 0;
};

struct WorkUnits {
  // In the order the tasks take them: the matrix's first, its chain the
  // longest wait, or its pieces; then the exact minors, the walked, the
  // wide, the batches, the minors chained on their own, the matrix's
  // pieces where they fill in after those, the batches in pieces. Where
  // the chain is shared the matrix's unit is the chain's own wait, and
  // `shared` the work of its blocks.
  std::vector<WorkUnit> units;
  double shared = 0;

  double Total() const;
  // The longest stretch of work no other processor can take a share of:
  // the longest unit.
  double CriticalPath() const;
};

// What the matrix's own determinant costs with its chain not shared.
double MatrixAlone(const DeterminantPlan& plan);

// The units of `plan`'s determinants on `threads` threads, the matrix's
// chain shared where SharesChain says: kLanes minors in doubles a batch,
// the last of as many lanes as BatchLanes gives; then, from the last batch
// back, each batch whose minors as chains of their own, or whose pieces,
// end the work sooner by SimulatedMakespan, the sooner of the two. A chain
// costs a minor about five and a half lane terms a term, but one thread's
// share of the work ends with it: a lone minor left over, as a 15x15's
// 225th, takes half the time of the narrower batch it would fill, the last
// processor to end. A piece costs about twice a batch's term, but every
// processor free takes one: batches fewer than the processors, or the
// last round of them, end together. Last, the matrix's own determinant in
// pieces where that ends sooner than its chain, or wherever it may be with
// the threads `spread` over several processes: a chain's blocks are made
// where it is added.
WorkUnits UnitsOf(const DeterminantPlan& plan, unsigned threads, bool spread = false);

// Whether the units differ with the threads: where the matrix's chain may
// be shared, or a batch made chains of its own.
bool UnitsDependOnThreads(const DeterminantPlan& plan);

// How long `units` take on `processors` (nanoseconds, by the costs): a
// shared chain on a processor of its own from the start, each other unit in
// order to the processor that is free first, and each processor left
// without a unit making the chain's blocks until they are all made. A
// model for planning machines, never for a result.
double SimulatedMakespan(const WorkUnits& units, unsigned processors);

}  // namespace matrix
