// The third stage of an inverse: the planned determinants computed as
// scheduled, as tasks any thread may take, in any order.
#pragma once

#include <vector>

#include "engine/wide_number.h"
#include "engine/work_progress.h"
#include "invert/determinant_plan.h"
#include "invert/determinant_schedule.h"

namespace matrix {

// The determinants of the matrix and of its minors, as the full expansion
// gives them, unrounded; minors[e] serves entry e = i * n + j.
struct Determinants {
  WideNumber matrix;
  std::vector<WideNumber> minors;
};

// Every determinant of `plan` on the schedule's threads. With `progress`
// the work is planned there and each part added as it goes. A matrix
// whose determinant is zero or not a number needs no minors: they are
// left out, as many as have not begun.
Determinants ComputeDeterminants(const DeterminantPlan& plan, const DeterminantSchedule& schedule,
                                 WorkProgress* progress);

}  // namespace matrix
