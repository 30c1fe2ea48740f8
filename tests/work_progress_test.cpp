// The estimate of the time left from the work done so far.
#include "engine/work_progress.h"

#include <gtest/gtest.h>

namespace matrix {
namespace {

struct EstimateCase {
  const char* name;
  double total, chain;
  unsigned threads;
  double done, chain_done;  // added after one second
  double expected;          // seconds left, negative for none yet
};

TEST(WorkProgress, TheChainOrTheSharedRestWhicheverTakesLonger) {
  const EstimateCase cases[] = {
      {"nothing done yet", 10, 0, 4, 0, 0, -1},
      {"shared work, no chain", 8, 0, 2, 2, 0, 3},
      // The chain ran at 1 a second: 6 of it left, while 4 threads share
      // the 16 left in all in less.
      {"the chain decides", 20, 7, 4, 4, 1, 6},
      // One thread does everything: 28 left at the chain's speed.
      {"one thread", 30, 7, 1, 1, 1, 29},
      {"a chain not started says nothing", 30, 7, 4, 5, 0, -1},
  };
  for (const auto& c : cases) {
    WorkProgress progress;
    progress.Plan(c.total, c.chain, c.threads);
    progress.Add(c.done - c.chain_done);
    progress.AddToChain(c.chain_done);
    EXPECT_DOUBLE_EQ(progress.SecondsLeft(1.0), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace matrix
