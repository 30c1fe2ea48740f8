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

  // The calling thread takes task 0 before any helper starts.
  if (count == 0) return;
  next = 1;
  std::vector<std::thread> helpers;
  const unsigned wanted = threads < count ? threads : count;
  try {
    for (unsigned h = 1; h < wanted; ++h) helpers.emplace_back(work);
  } catch (...) {
    // Fewer threads than asked for: the ones there are share the tasks.
  }
  run(0);
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace matrix
