// Handing tasks to threads: each task once, a failure passed back, and
// helpers free to run on every processor the process may use.
#include "engine/parallel_tasks.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace matrix {
namespace {

TEST(ParallelTasks, EveryTaskRunsOnceWhateverTheThreads) {
  const struct {
    std::uint32_t tasks;
    unsigned threads;
  } cases[] = {{0, 4}, {1, 4}, {5, 1}, {5, 2}, {7, 7}, {3, 16}, {200, 6}};
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> runs(c.tasks);
    RunTasks(c.tasks, c.threads, [&](std::uint32_t t) { ++runs[t]; });
    for (std::uint32_t t = 0; t < c.tasks; ++t)
      EXPECT_EQ(runs[t].load(), 1) << "task " << t << " of " << c.tasks << " on " << c.threads;
  }
}

TEST(ParallelTasks, TheCallingThreadTakesTheFirstTask) {
  const auto caller = pthread_self();
  bool first_on_caller = false;
  RunTasks(4, 4, [&](std::uint32_t t) {
    if (t == 0) first_on_caller = pthread_equal(pthread_self(), caller) != 0;
  });
  EXPECT_TRUE(first_on_caller);
}

TEST(ParallelTasks, AFailureIsRethrownOnceAllHaveStopped) {
  std::atomic<int> running{0};
  std::atomic<int> ended{0};
  EXPECT_THROW(RunTasks(50, 4,
                        [&](std::uint32_t t) {
                          ++running;
                          if (t == 3) throw std::runtime_error("task failed");
                          ++ended;
                        }),
               std::runtime_error);
  // Every task that began has ended by the time the failure arrives.
  EXPECT_EQ(ended.load() + 1, running.load());
}

// A task that finds no memory on a helper is handed back and run once
// more, on the calling thread, after every helper has stopped; the thread
// that handed it back takes no more, and the rest still run. Out of memory
// on the calling thread alone, a task fails the run.
TEST(ParallelTasks, ATaskOutOfMemoryOnAHelperRunsAgainOnTheCallingThreadAlone) {
  const auto caller = pthread_self();
  std::vector<std::atomic<int>> runs(40);
  std::atomic<int> running{0};
  std::atomic<int> handed_back{0};
  std::atomic<int> again_alone{0};
  // On a loaded machine the helpers may start late: the caller's tasks wait
  // (a bounded time) for one of them to begin, so that they take a share.
  std::atomic<bool> helper_began{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  RunTasks(40, 5, [&](std::uint32_t t) {
    const bool on_caller = pthread_equal(pthread_self(), caller) != 0;
    if (!on_caller) helper_began = true;
    while (on_caller && !helper_began && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    const int others = running++;
    if (++runs[t] == 2 && on_caller && others == 0) ++again_alone;
    if (!on_caller && t % 7 == 3) {
      ++handed_back;
      --running;
      throw std::bad_alloc();
    }
    // Long enough that the helpers take their share.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --running;
  });
  EXPECT_GT(handed_back.load(), 0);
  int twice = 0;
  for (std::uint32_t t = 0; t < 40; ++t) {
    EXPECT_GE(runs[t].load(), 1) << "task " << t;
    EXPECT_LE(runs[t].load(), 2) << "task " << t;
    twice += runs[t].load() == 2 ? 1 : 0;
  }
  EXPECT_EQ(twice, handed_back.load());
  EXPECT_EQ(again_alone.load(), handed_back.load());

  EXPECT_THROW(RunTasks(8, 4,
                        [&](std::uint32_t t) {
                          if (t == 5) throw std::bad_alloc();
                        }),
               std::bad_alloc);
}

// A helper begins on one chosen processor; left there, the balancer could
// never move it off a busy one. Each task waits (a bounded time) for all the
// others to begin, so every thread takes one.
TEST(ParallelTasks, HelpersMayRunOnEveryProcessorOfTheMask) {
  constexpr std::uint32_t kThreads = 6;
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  std::mutex lock;
  std::condition_variable all_begun;
  std::uint32_t begun = 0;
  std::vector<cpu_set_t> seen;
  RunTasks(kThreads, kThreads, [&](std::uint32_t) {
    cpu_set_t own;
    sched_getaffinity(0, sizeof own, &own);
    std::unique_lock<std::mutex> hold(lock);
    seen.push_back(own);
    if (++begun == kThreads) all_begun.notify_all();
    all_begun.wait_for(hold, std::chrono::seconds(10), [&] { return begun == kThreads; });
  });
  ASSERT_EQ(begun, kThreads);
  for (cpu_set_t& own : seen) EXPECT_TRUE(CPU_EQUAL(&own, &mask));
}

}  // namespace
}  // namespace matrix
