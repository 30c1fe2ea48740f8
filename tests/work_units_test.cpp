// The units of an inverse's work and the list scheduler over them: the
// figures the schedule, the progress line and the machine planning read.
#include "invert/work_units.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "invert/determinant_schedule.h"
#include "invert/expansion/lane_vectors.h"
#include "tests/matrix_builder.h"

namespace matrix::testing {
namespace {

// Each unit goes to the processor free first, in order; the shared blocks
// then fill every idle moment; the chain's own unit bounds the end.
TEST(WorkUnits, TheListSchedulerFillsTheIdleTimeWithTheSharedBlocks) {
  struct Case {
    double matrix;
    std::vector<double> batches;
    double shared;
    unsigned processors;
    double makespan;
  };
  const Case cases[] = {
      {10, {5, 5, 5}, 0, 1, 25},
      {10, {5, 5, 5}, 0, 2, 15},
      {10, {5, 5, 5}, 10, 1, 35},
      // Idle from 10 on one processor, from 15 on both.
      {10, {5, 5, 5}, 10, 2, 17.5},
      // The chain waits longer than all the rest takes.
      {40, {5, 5, 5}, 10, 4, 40},
      // More processors than units: seven make blocks from the start, all
      // ten once the units end.
      {1, {1, 1}, 30, 10, 1 + 23.0 / 10},
      {0, {}, 0, 15, 0},
  };
  for (const Case& c : cases) {
    WorkUnits units;
    units.units.push_back({UnitKind::kMatrix, 0, c.matrix});
    for (std::uint32_t b = 0; b < c.batches.size(); ++b) units.units.push_back({UnitKind::kBatch, b, c.batches[b]});
    units.shared = c.shared;
    EXPECT_DOUBLE_EQ(SimulatedMakespan(units, c.processors), c.makespan) << c.matrix << " on " << c.processors;
  }
}

// A dense 15x15's minors go kLanes to a batch, the last one narrower; the
// shared chain's blocks are no unit's, and the longest unit is a batch.
TEST(WorkUnits, ADenseInverseIsItsBatchesAndTheMatrixsChain) {
  std::mt19937_64 random(15);
  std::uniform_int_distribution<int> hundredths(-999, 999);
  Rows rows(15, std::vector<double>(15));
  for (auto& row : rows) {
    for (double& x : row) x = hundredths(random) / 100.0;
  }
  const DeterminantPlan plan = PlanInverse(MakeMatrix(rows));
  const DeterminantSchedule schedule = ScheduleOnThreads(plan, 15);
  const WorkUnits& units = schedule.units;
  ASSERT_TRUE(schedule.chain_shared);
  ASSERT_EQ(units.units.size(), 1 + (225 + kLanes - 1) / kLanes);
  EXPECT_EQ(units.units.front().kind, UnitKind::kMatrix);
  const double batch = units.units[1].cost;
  for (std::size_t u = 1; u + 1 < units.units.size(); ++u) EXPECT_EQ(units.units[u].cost, batch);
  EXPECT_EQ(units.units.back().cost, batch * kPartLanes / kLanes);
  EXPECT_GT(units.shared, 0);
  EXPECT_EQ(units.CriticalPath(), batch);
  EXPECT_DOUBLE_EQ(units.Total(), schedule.costs.total);
  // On one processor nothing is shared, and the chain is the matrix's unit.
  const WorkUnits alone = ScheduleOnThreads(plan, 1).units;
  EXPECT_EQ(alone.shared, 0);
  EXPECT_EQ(alone.units.front().cost, MatrixAlone(plan));
  EXPECT_DOUBLE_EQ(SimulatedMakespan(alone, 1), alone.Total());
}

}  // namespace
}  // namespace matrix::testing
