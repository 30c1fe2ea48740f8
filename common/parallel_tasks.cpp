/*
 * Finds how many processors the process may use, turns estimated work into a thread count, and
 * runs numbered tasks on several threads. In RunTasks the caller and its helpers draw task numbers
 * from one shared counter until it reaches `count` or a task has thrown. The helpers are joined
 * before the first exception is rethrown, so the locals they share outlive them.
 */
#include "common/parallel_tasks.h"

#include <sched.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace matrix {

unsigned UsableProcessors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return 1;
  const int count = CPU_COUNT(&mask);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

unsigned ThreadsWorthStarting(double nanoseconds, unsigned processors) {
  constexpr double kPerThread = 200000;
  const double wanted = nanoseconds / kPerThread;
  // One thread per full 200000 ns: 500000 ns gives 2.5, cut to 2, within `processors`.
  return wanted < 1 ? 1 : (wanted < processors ? static_cast<unsigned>(wanted) : processors);
}

void RunTasks(std::uint32_t count, unsigned threads, const std::function<void(std::uint32_t)>& task) {
  std::atomic<std::uint32_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_lock;
  std::exception_ptr failure;
  const auto run = [&](std::uint32_t t) {
    try {
      task(t);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  const auto work = [&] {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const std::uint32_t t = next.fetch_add(1, std::memory_order_relaxed);
      if (t >= count) return;
      run(t);
    }
  };

  // The calling thread takes task 0 at once: starting a thread can take a
  // millisecond, so the first helper starts the others. When the system
  // refuses a thread, the ones there are share the tasks.
  if (count == 0) return;
  // Set before a helper exists, so none can draw task 0 as well.
  next = 1;
  const unsigned wanted = threads < count ? threads : count;
  const auto start_others_and_work = [&] {
    std::vector<std::thread> others;
    try {
      // Counts from 2 because the caller and this helper are already two of `wanted`.
      for (unsigned h = 2; h < wanted; ++h) others.emplace_back(work);
    } catch (...) {
    }
    work();
    for (std::thread& other : others) other.join();
  };
  std::thread first;
  try {
    if (wanted > 1) first = std::thread(start_others_and_work);
  } catch (...) {
  }
  run(0);
  work();
  if (first.joinable()) first.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace matrix
