// The second stage of an inverse: how many threads compute the planned
// determinants, whether the matrix's own chain is shared among them, and
// what the work costs. Such figures decide the speed and what the progress
// line says, never a result.
#pragma once

#include "invert/determinant_plan.h"
#include "invert/work_units.h"

namespace matrix {

// What computing the determinants costs, in nanoseconds on one processor:
// all of it, and the part that is one chain no other thread can take a
// share of (0 when there is none).
struct DeterminantCosts {
  double total = 0;
  double chain = 0;
};

struct DeterminantSchedule {
  unsigned threads = 1;
  // The matrix's single chain of additions shared: its terms made on every
  // thread, a block at a time, and added on one.
  bool chain_shared = false;
  // The units the tasks take, and what they come to.
  WorkUnits units;
  DeterminantCosts costs;
};

// On as many of `processors` threads as the work is worth, `spread` over
// several processes or not (UnitsOf).
DeterminantSchedule ScheduleDeterminants(const DeterminantPlan& plan, unsigned processors, bool spread = false);

// On `threads` threads whatever the work.
DeterminantSchedule ScheduleOnThreads(const DeterminantPlan& plan, unsigned threads);

}  // namespace matrix
