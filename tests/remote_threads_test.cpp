// Units handed to the threads of other processes: here to threads that run
// each order by RunOrder over a plan holding only the matrix, as the
// cluster's processes do, and hand its numbers back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "invert/determinant_schedule.h"
#include "invert/determinant_tasks.h"
#include "invert/expansion/lane_pieces.h"
#include "invert/expansion/lane_vectors.h"
#include "tests/entry_kinds.h"
#include "tests/matrix_builder.h"
#include "tests/one_processor.h"

namespace matrix::testing {
namespace {

class FakeRemote {
 public:
  explicit FakeRemote(unsigned slots) : pending_(slots) {
    threads_.slots = slots;
    threads_.post = [this](const DeterminantPlan& plan, unsigned slot, const std::vector<double>& order) {
      const std::lock_guard lock(mutex_);
      if (bare_.n == 0) {
        bare_.n = plan.n;
        bare_.entries = plan.entries;
      }
      ++orders_[static_cast<int>(order[0])];
      pending_[slot].push_back(
          std::async(std::launch::async, [this, order] { return RunOrder(bare_, order, nullptr); }));
    };
    threads_.report_to = [](WorkProgress*) {};
    threads_.collect = [this](unsigned slot) {
      std::future<std::vector<double>> back;
      {
        const std::lock_guard lock(mutex_);
        back = std::move(pending_[slot].front());
        pending_[slot].pop_front();
      }
      return back.get();
    };
  }

  const RemoteThreads& Threads() const { return threads_; }
  // How many orders of each kind were handed out.
  const std::map<int, int>& Orders() const { return orders_; }

 private:
  RemoteThreads threads_;
  std::mutex mutex_;
  DeterminantPlan bare_;
  std::map<int, int> orders_;
  std::vector<std::deque<std::future<std::vector<double>>>> pending_;
};

// Every kind of unit that travels, handed to remote slots: the matrix's
// pieces, whole batches, a batch in pieces and a batch's minors chained on
// their own, of a 12x12 of decimals and of one of lines scaled far out:
// every determinant the bits of the same units run here.
TEST(RemoteThreads, UnitsRunElsewhereGiveTheSameBits) {
#ifdef MATRIX_SANITIZED
  // A minute a kind, on one processor, under a sanitizer.
  const std::vector<Kind> kinds = {Kind::kDecimals};
#else
  const std::vector<Kind> kinds = {Kind::kDecimals, Kind::kScaledLines};
#endif
  for (const Kind kind : kinds) {
    std::mt19937_64 random(21);
    const DeterminantPlan plan = PlanInverse(MakeMatrix(RandomMatrix(kind, 12, 12, 11, random)));
    ASSERT_EQ(plan.matrix.way, DeterminantWay::kDoubles);
    ASSERT_EQ(plan.minors.size(), 9 * kLanes);
    DeterminantSchedule schedule;
    std::vector<WorkUnit>& units = schedule.units.units;
    for (std::uint32_t group = 0; group < (PiecesOf(12) + kLanes - 1) / kLanes; ++group) {
      units.push_back({UnitKind::kMatrixPiece, 0, 1, group});
    }
    for (std::uint32_t b = 0; b < 7; ++b) units.push_back({UnitKind::kBatch, b, 3e7});
    for (std::uint32_t e = 8 * kLanes; e < 9 * kLanes; ++e) units.push_back({UnitKind::kChainedMinor, e, 3e7});
    for (std::uint32_t p = 0; p < PiecesOf(11); ++p) units.push_back({UnitKind::kPiece, 7, 1, p});
    const Determinants here = ComputeDeterminants(plan, schedule, nullptr);
    FakeRemote remote(6);
    Determinants away;
    {
      // The calling thread alone here, so that every other is a remote slot.
      const OneProcessor one;
      schedule.threads = 1 + remote.Threads().slots;
      away = ComputeDeterminants(plan, schedule, nullptr, &remote.Threads());
    }
    EXPECT_TRUE(SameValue(away.matrix, here.matrix)) << static_cast<int>(kind);
    for (std::size_t e = 0; e < here.minors.size(); ++e) {
      EXPECT_TRUE(SameValue(away.minors[e], here.minors[e])) << static_cast<int>(kind) << " minor " << e;
    }
    // Each of the four kinds of order went to a remote slot.
    EXPECT_EQ(remote.Orders().size(), 4u) << static_cast<int>(kind);
  }
}

// The most orders a slot has under way when it is handed units of `cost`
// one after another.
std::size_t MostUnderWay(double cost) {
  std::deque<double> costs;
  std::size_t most = 0;
  for (int unit = 0; unit < 100; ++unit) {
    costs.push_back(cost);
    most = std::max(most, costs.size());
    for (std::size_t k = OrdersToCollect(costs); k > 0; --k) costs.pop_front();
  }
  return most;
}

// As planned for a dense 14x14 on 15 processors across machines, a slot
// keeps several of the matrix's pieces or of a batch's under way, so that
// its thread never waits for the next, but waits for a whole batch alone,
// and for all it has under way behind one.
TEST(RemoteThreads, ShortUnitsAreKeptUnderWayAndLongOnesAlone) {
  std::mt19937_64 random(14);
  const DeterminantPlan plan = PlanInverse(MakeMatrix(RandomMatrix(Kind::kDecimals, 14, 14, 13, random)));
  double piece = 0, batch = 0;
  for (const WorkUnit& unit : ScheduleDeterminants(plan, 15, true).units.units) {
    if (unit.kind == UnitKind::kMatrixPiece) piece = std::max(piece, unit.cost);
    if (unit.kind == UnitKind::kBatch) batch = std::max(batch, unit.cost);
  }
  ASSERT_GT(piece, 0);
  ASSERT_GT(batch, 0);
  EXPECT_GE(MostUnderWay(piece), 4u);
  EXPECT_GE(MostUnderWay(PieceCost(kLanes)), 4u);
  EXPECT_EQ(MostUnderWay(batch), 1u);
  EXPECT_EQ(OrdersToCollect({piece, piece, batch}), 3u);
}

}  // namespace
}  // namespace matrix::testing
