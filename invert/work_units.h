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
// minor in doubles as a blocked chain of its own.
enum class UnitKind { kMatrix, kExactMinors, kWalked, kWide, kBatch, kChainedMinor };

struct WorkUnit {
  UnitKind kind = UnitKind::kMatrix;
  // Its place among the units of its kind; for a chained minor, among the
  // minors in doubles.
  std::uint32_t index = 0;
  double cost = 0;
};

struct WorkUnits {
  // In the order the tasks take them: the matrix's first, its chain the
  // longest wait; then the exact minors, the walked, the wide, the
  // batches. Where the chain is shared the matrix's unit is the chain's
  // own wait, and `shared` the work of its blocks.
  std::vector<WorkUnit> units;
  double shared = 0;

  double Total() const;
  // The longest stretch of work no other processor can take a share of:
  // the longest unit.
  double CriticalPath() const;
};

// What the matrix's own determinant costs with its chain not shared.
double MatrixAlone(const DeterminantPlan& plan);

// The units of `plan`'s determinants, the matrix's chain shared (as
// SharesChain decides) or not: kLanes minors in doubles a batch; those
// left after the full batches in one of as many lanes as BatchLanes gives,
// or each a chain of its own where that costs less. A lone minor left
// over, as a 15x15's 225th, costs about twice as much in the narrower
// batch, and on one thread for as long as two thirds of a full batch: the
// last processor to end.
WorkUnits UnitsOf(const DeterminantPlan& plan, bool chain_shared);

// How long `units` take on `processors` (nanoseconds, by the costs): each
// unit in order to the processor that is free first, then the shared
// blocks spread over every processor's idle time, no sooner than the chain
// waits. A model for planning machines, never for a result.
double SimulatedMakespan(const WorkUnits& units, unsigned processors);

}  // namespace matrix
