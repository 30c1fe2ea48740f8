#include "engine/parallel_tasks.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace matrix {

namespace {

// The processors a helper thread may start on: those of `mask` other than
// the one the caller runs on now.
std::vector<int> StartingProcessors(const cpu_set_t& mask) {
  std::vector<int> processors;
  const int current = sched_getcpu();
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mask) && cpu != current) processors.push_back(cpu);
  }
  return processors;
}

// A thread that begins on one chosen processor and is then free to run on
// any of the mask. Left to itself the system queues a new thread on the
// processor of the thread that made it, which here goes straight on with
// its own task, and the two share that processor for milliseconds until
// the balancer moves one.
class HelperThread {
 public:
  // Starts `body`; Started() tells whether the system gave the thread.
  HelperThread(std::function<void()> body, const cpu_set_t& mask, const std::vector<int>& processors, std::size_t index)
      : start_(new Start{std::move(body), mask}) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    if (!processors.empty()) {
      cpu_set_t first;
      CPU_ZERO(&first);
      CPU_SET(processors[index % processors.size()], &first);
      pthread_attr_setaffinity_np(&attributes, sizeof first, &first);
    }
    started_ = pthread_create(&thread_, &attributes, Run, start_.get()) == 0;
    pthread_attr_destroy(&attributes);
  }

  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  HelperThread(HelperThread&& other) noexcept
      : start_(std::move(other.start_)), thread_(other.thread_), started_(other.started_) {
    other.started_ = false;
  }
  HelperThread& operator=(HelperThread&&) = delete;

  ~HelperThread() {
    if (started_) pthread_join(thread_, nullptr);
  }

  bool Started() const { return started_; }

 private:
  // Kept here, not on the thread: the destructor joins before it goes.
  struct Start {
    std::function<void()> body;
    cpu_set_t mask;
  };

  static void* Run(void* argument) {
    const Start* start = static_cast<const Start*>(argument);
    if (CPU_COUNT(&start->mask) > 0) sched_setaffinity(0, sizeof start->mask, &start->mask);
    start->body();
    return nullptr;
  }

  std::unique_ptr<Start> start_;
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace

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

  // The calling thread takes task 0 at once: starting a thread can take a
  // tenth of a millisecond, so the first helper starts the others. Each
  // begins on a processor of its own. When the system refuses a thread,
  // the ones there are share the tasks.
  if (count == 0) return;
  next = 1;
  const unsigned wanted = threads < count ? threads : count;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  const std::vector<int> processors =
      wanted > 1 && sched_getaffinity(0, sizeof mask, &mask) == 0 ? StartingProcessors(mask) : std::vector<int>{};
  const auto start_others_and_work = [&] {
    std::vector<HelperThread> others;
    try {
      others.reserve(wanted);
      for (unsigned h = 2; h < wanted; ++h) {
        others.emplace_back(work, mask, processors, h - 1);
        if (!others.back().Started()) break;
      }
    } catch (...) {
    }
    work();
  };
  {
    std::optional<HelperThread> first;
    try {
      if (wanted > 1) first.emplace(start_others_and_work, mask, processors, 0);
    } catch (...) {
    }
    run(0);
    work();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace matrix
