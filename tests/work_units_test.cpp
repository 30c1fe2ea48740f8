// The units of an inverse's work and the list scheduler over them: the
// figures the schedule, the progress line and the machine planning read.
#include "invert/work_units.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "invert/determinant_schedule.h"
#include "invert/determinant_tasks.h"
#include "invert/expansion/lane_pieces.h"
#include "invert/expansion/lane_vectors.h"
#include "tests/entry_kinds.h"
#include "tests/matrix_builder.h"
#include "tests/reference/reference_expansion.h"

namespace matrix::testing {
namespace {

// `units` followed by `count` more of `cost`.
std::vector<double> Then(std::vector<double> units, std::size_t count, double cost) {
  units.insert(units.end(), count, cost);
  return units;
}

// A shared chain keeps a processor from the start; each other unit goes to
// the processor free first, in order; the processors left without a unit
// help make the chain's blocks; the chain's own wait bounds the end.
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
      // The chain's 20 made on one processor until 15, then on both.
      {10, {5, 5, 5}, 10, 2, 17.5},
      // The chain waits longer than all the rest takes.
      {40, {5, 5, 5}, 10, 4, 40},
      // More processors than units: eight make blocks from the start, all
      // ten once the units end.
      {1, {1, 1}, 30, 10, 1 + 23.0 / 10},
      {0, {}, 0, 15, 0},
      // Many like units, handed out in bulk: a hundred on eight processors
      // end after thirteen rounds; thirty fill the three processors beside
      // a long one up to it; twenty-one take the earliest starts of all
      // four, one of them free from 3 on.
      {0, std::vector<double>(100, 1), 0, 8, 13},
      {0, Then({10}, 30, 1), 0, 4, 10},
      {0, Then({3}, 21, 1), 0, 4, 6},
  };
  for (const Case& c : cases) {
    WorkUnits units;
    units.units.push_back({UnitKind::kMatrix, 0, c.matrix});
    for (std::uint32_t b = 0; b < c.batches.size(); ++b) units.units.push_back({UnitKind::kBatch, b, c.batches[b]});
    units.shared = c.shared;
    EXPECT_DOUBLE_EQ(SimulatedMakespan(units, c.processors), c.makespan) << c.matrix << " on " << c.processors;
  }
}

// A dense 15x15's minors go kLanes to a batch, and the one left over is a
// chain of its own, where a narrower batch would cost more; its own
// determinant goes in pieces, kLanes of them a unit, after the whole units
// on many threads, first on one; the longest unit is a batch.
TEST(WorkUnits, ADenseInverseIsItsBatchesAndTheMatrixsPieces) {
  std::mt19937_64 random(15);
  std::uniform_int_distribution<int> hundredths(-999, 999);
  Rows rows(15, std::vector<double>(15));
  for (auto& row : rows) {
    for (double& x : row) x = hundredths(random) / 100.0;
  }
  const DeterminantPlan plan = PlanInverse(MakeMatrix(rows));
  const std::size_t batches = (225 + kLanes - 1) / kLanes;
  const auto pieces = static_cast<std::size_t>((PiecesOf(15) + kLanes - 1) / kLanes);
  const DeterminantSchedule schedule = ScheduleOnThreads(plan, 15);
  const WorkUnits& units = schedule.units;
  EXPECT_FALSE(schedule.chain_shared);
  EXPECT_EQ(units.shared, 0);
  ASSERT_EQ(units.units.size(), batches + pieces);
  const double batch = units.units.front().cost;
  for (std::size_t u = 0; u + 1 < batches; ++u) EXPECT_EQ(units.units[u].cost, batch);
  EXPECT_EQ(units.units[batches - 1].kind, UnitKind::kChainedMinor);
  EXPECT_EQ(units.units[batches - 1].index, 224u);
  EXPECT_LT(units.units[batches - 1].cost, batch * kPartLanes / kLanes);
  for (std::size_t u = batches; u < units.units.size(); ++u) {
    EXPECT_EQ(units.units[u].kind, UnitKind::kMatrixPiece);
    EXPECT_EQ(units.units[u].piece, u - batches);
  }
  EXPECT_EQ(units.CriticalPath(), batch);
  EXPECT_DOUBLE_EQ(units.Total(), schedule.costs.total);
  // On one processor the matrix's pieces come first, so that a matrix
  // without an inverse leaves its minors out.
  const WorkUnits alone = ScheduleOnThreads(plan, 1).units;
  EXPECT_EQ(alone.units.front().kind, UnitKind::kMatrixPiece);
  EXPECT_DOUBLE_EQ(SimulatedMakespan(alone, 1), alone.Total());
}

// A minor in doubles left over after the full batches is a blocked chain of
// its own: the same bits as in a batch's lane, and as the literal
// expansion, on one thread and on four. Here 11x11s of every kind that
// expands enough of its minors in doubles (decimals and sums that
// overflow), three of each, keep 65 of them, four full batches and one; the
// other minors are left out.
TEST(WorkUnits, AMinorLeftOverAsAChainIsItsLanesBits) {
  constexpr std::uint32_t n = 11, m = n - 1, kKept = 4 * kLanes + 1;
  int chained = 0;
  for (int seed = 0; seed < 3 * static_cast<int>(Kind::kCount); ++seed) {
    const int k = seed % static_cast<int>(Kind::kCount);
    std::mt19937_64 random(100 + seed);
    Rows rows(n, std::vector<double>(n));
    for (auto& row : rows) {
      for (double& x : row) x = Entry(static_cast<Kind>(k), m, random);
    }
    DeterminantPlan plan = PlanInverse(MakeMatrix(rows));
    std::uint32_t kept = 0, lone = 0;
    for (std::uint32_t e = 0; e < plan.minors.size(); ++e) {
      if (plan.minors[e].way != DeterminantWay::kDoubles) plan.minors[e].way = DeterminantWay::kZero;
      if (plan.minors[e].way == DeterminantWay::kDoubles && ++kept == kKept) lone = e;
    }
    if (kept <= kKept || plan.matrix.way == DeterminantWay::kZero) continue;
    ++chained;
    const WideNumber in_lane = ComputeDeterminants(plan, ScheduleOnThreads(plan, 4), nullptr).minors[lone];
    DeterminantPlan fewer = plan;
    for (std::uint32_t e = lone + 1; e < fewer.minors.size(); ++e) fewer.minors[e].way = DeterminantWay::kZero;
    for (const unsigned threads : {1u, 4u}) {
      const DeterminantSchedule schedule = ScheduleOnThreads(fewer, threads);
      ASSERT_EQ(schedule.units.units.back().kind, UnitKind::kChainedMinor) << k;
      const WideNumber alone = ComputeDeterminants(fewer, schedule, nullptr).minors[lone];
      EXPECT_TRUE(SameValue(alone, in_lane)) << "kind " << k << " on " << threads;
    }
    if (static_cast<Kind>(k) == Kind::kDecimals) {
      std::vector<double> minor(std::size_t{m} * m);
      LayMinor(plan, lone, minor.data(), 1);
      Rows minor_rows(m, std::vector<double>(m));
      for (std::uint32_t r = 0; r < m; ++r) {
        for (std::uint32_t c = 0; c < m; ++c) minor_rows[r][c] = minor[std::size_t{r} * m + c];
      }
      EXPECT_TRUE(SameValue(in_lane, reference::Determinant(MakeMatrix(minor_rows))));
    }
  }
  EXPECT_GE(chained, 6);
}

// `units` with each batch in pieces, and the matrix's chain too where
// `matrix` says, after the rest: any list of units the tasks may take.
WorkUnits InPieces(const WorkUnits& units, const DeterminantPlan& plan, bool matrix) {
  WorkUnits pieced;
  std::vector<WorkUnit> pieces;
  for (const WorkUnit& unit : units.units) {
    if (unit.kind == UnitKind::kBatch) {
      for (std::uint32_t p = 0; p < PiecesOf(plan.n - 1); ++p) pieces.push_back({UnitKind::kPiece, unit.index, 1, p});
    } else if (unit.kind == UnitKind::kMatrix && matrix) {
      for (std::uint32_t p = 0; p < (PiecesOf(plan.n) + kLanes - 1) / kLanes; ++p) {
        pieced.units.push_back({UnitKind::kMatrixPiece, 0, 1, p});
      }
    } else {
      pieced.units.push_back(unit);
    }
  }
  pieced.units.insert(pieced.units.end(), pieces.begin(), pieces.end());
  return pieced;
}

// The matrix's chain and its minors' whole batches, on one thread.
DeterminantSchedule Whole(const DeterminantPlan& plan) {
  DeterminantSchedule whole;
  whole.units.units.push_back({UnitKind::kMatrix, 0, 1});
  for (std::uint32_t b = 0; b < (plan.minors.size() + kLanes - 1) / kLanes; ++b) {
    whole.units.units.push_back({UnitKind::kBatch, b, 1});
  }
  return whole;
}

// Batches in pieces, and the matrix's own determinant in pieces, give the
// bits of whole batches and of the chain: a 12x12 of decimals and one of
// lines scaled far out, every determinant, on 4 threads.
TEST(WorkUnits, PiecesAreTheBitsOfBatchesAndChains) {
  for (const Kind kind : {Kind::kDecimals, Kind::kScaledLines}) {
    std::mt19937_64 random(12);
    const DeterminantPlan plan = PlanInverse(MakeMatrix(RandomMatrix(kind, 12, 12, 11, random)));
    ASSERT_EQ(plan.matrix.way, DeterminantWay::kDoubles);
    const DeterminantSchedule one = Whole(plan);
    const Determinants alone = ComputeDeterminants(plan, one, nullptr);
    for (const bool matrix : {false, true}) {
      DeterminantSchedule pieced = one;
      pieced.threads = 4;
      pieced.units = InPieces(one.units, plan, matrix);
      const Determinants together = ComputeDeterminants(plan, pieced, nullptr);
      EXPECT_TRUE(SameValue(together.matrix, alone.matrix)) << matrix;
      for (std::size_t e = 0; e < alone.minors.size(); ++e) {
        EXPECT_TRUE(SameValue(together.minors[e], alone.minors[e]))
            << static_cast<int>(kind) << " minor " << e << (matrix ? " with the matrix in pieces" : "");
      }
    }
  }
}

// On many processors the planner takes pieces: a 14x14's batches and its
// matrix's own determinant, whose units then end within a twentieth of the
// work shared perfectly on 1,024, none longer than a ten-thousandth of it.
TEST(WorkUnits, ManyProcessorsTakePieces) {
  std::mt19937_64 random(14);
  const DeterminantPlan plan = PlanInverse(MakeMatrix(RandomMatrix(Kind::kDecimals, 14, 14, 13, random)));
  for (const unsigned processors : {64u, 1024u}) {
    const DeterminantSchedule schedule = ScheduleOnThreads(plan, processors);
    std::size_t batches = 0, pieces = 0, matrix_pieces = 0;
    for (const WorkUnit& unit : schedule.units.units) {
      if (unit.kind == UnitKind::kBatch) ++batches;
      if (unit.kind == UnitKind::kPiece) ++pieces;
      if (unit.kind == UnitKind::kMatrixPiece) ++matrix_pieces;
    }
    EXPECT_EQ(batches, 0u) << processors;
    EXPECT_GT(pieces, 0u) << processors;
    EXPECT_GT(matrix_pieces, 0u) << processors;
    EXPECT_FALSE(schedule.chain_shared);
    EXPECT_DOUBLE_EQ(schedule.units.Total(), schedule.costs.total);
    if (processors == 1024) {
      EXPECT_LT(SimulatedMakespan(schedule.units, processors), 1.05 * schedule.units.Total() / processors);
      EXPECT_LT(schedule.units.CriticalPath(), 1e-4 * schedule.units.Total());
    }
  }
}

}  // namespace
}  // namespace matrix::testing
