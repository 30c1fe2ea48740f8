// The third stage of an inverse: the planned determinants computed as
// scheduled, as tasks any thread may take, in any order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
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

// A unit, or a piece of one, as another process computes it: its order
// and what comes back, numbers only, so that they pass between processes
// as they are. Only plan.n and plan.entries are read. With `progress` a
// batch's or a chained minor's work is added there as it goes; a piece's
// is added where its result is taken.
std::vector<double> RunOrder(const DeterminantPlan& plan, const std::vector<double>& order, WorkProgress* progress);

// Threads of other processes: `slots` of them. post(plan, slot, order)
// hands an order to slot `slot`'s thread, which runs it by RunOrder over
// the same plan; collect(slot) waits for what comes back for its oldest
// order not yet collected. report_to(progress) adds, from then on, the
// work their processes report to `progress`, until report_to(nullptr).
struct RemoteThreads {
  unsigned slots = 0;
  std::function<void(const DeterminantPlan& plan, unsigned slot, const std::vector<double>& order)> post;
  std::function<std::vector<double>(unsigned slot)> collect;
  std::function<void(WorkProgress* progress)> report_to;
};

// Of a remote slot's orders under way, oldest first, of units of these
// costs, how many its thread waits for once it has handed out the newest.
// A message takes tens of microseconds, but the listeners look every few
// milliseconds, and each thread it passes may wait as long for a processor
// its process's computing threads hold: behind short units a slot keeps
// 2e8 of the costs' nanoseconds under way past the oldest, some 30 ms of
// pieces here (where a piece's lane term takes a seventh of its weight),
// so that its thread never waits; that is also what it may still have
// under way when the last unit is handed out. Nothing waits behind a long
// unit, which another slot may be free for sooner.
std::size_t OrdersToCollect(const std::deque<double>& costs);

// Every determinant of `plan` on the schedule's threads. With `progress`
// the work is planned there and each part added as it goes. A matrix
// whose determinant is zero or not a number needs no minors: they are
// left out, as many as have not begun. With `remote`, the threads past
// this process's processors are its slots: each takes the batches, the
// chained minors and the pieces it is handed to its process, runs any
// other unit here, and leaves a shared chain, whose blocks are this
// process's memory, to the threads here.
Determinants ComputeDeterminants(const DeterminantPlan& plan, const DeterminantSchedule& schedule,
                                 WorkProgress* progress, const RemoteThreads* remote = nullptr);

}  // namespace matrix
