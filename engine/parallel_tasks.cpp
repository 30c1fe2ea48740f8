#include "engine/parallel_tasks.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace matrix {

namespace {

// Where helper threads begin: the process's CPU mask (empty when unknown)
// and the processors of it other than the one the caller runs on now.
struct Placement {
  cpu_set_t mask;
  std::vector<int> processors;
};

Placement PlaceHelpers() {
  Placement placement;
  CPU_ZERO(&placement.mask);
  if (sched_getaffinity(0, sizeof placement.mask, &placement.mask) != 0) {
    CPU_ZERO(&placement.mask);
    return placement;
  }
  const int current = sched_getcpu();
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &placement.mask) && cpu != current) placement.processors.push_back(cpu);
  }
  return placement;
}

// A thread that begins on one chosen processor and is then free to run on
// any of the mask. Left to itself the system queues a new thread on the
// processor of the thread that made it, which here goes straight on with
// its own task, and the two share that processor for milliseconds until
// the balancer moves one.
class HelperThread {
 public:
  // Starts `body` on the index-th of the placement's processors, in turn;
  // Started() tells whether the system gave the thread.
  HelperThread(std::function<void()> body, const Placement& placement, std::size_t index)
      : start_(new Start{std::move(body), placement.mask}) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    if (!placement.processors.empty()) {
      cpu_set_t first;
      CPU_ZERO(&first);
      CPU_SET(placement.processors[index % placement.processors.size()], &first);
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

// A helper running `body`, or none when the system refuses a thread.
std::optional<HelperThread> StartHelper(std::function<void()> body, const Placement& placement, std::size_t index) {
  try {
    std::optional<HelperThread> helper(std::in_place, std::move(body), placement, index);
    if (helper->Started()) return helper;
  } catch (const std::bad_alloc&) {
    // No memory for another thread: the ones there are share the tasks.
  }
  return std::nullopt;
}

// The tasks, handed out in increasing order to whichever thread asks next,
// and the first exception a task threw, which stops the handing out. Task 0
// is the caller's, so the handing out begins at 1.
class TaskHandout {
 public:
  TaskHandout(std::uint32_t count, const std::function<void(std::uint32_t)>& task) : count_(count), task_(task) {}

  // Runs task `t`, keeping what it throws.
  void Run(std::uint32_t t) {
    try {
      task_(t);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_lock_);
      if (!failure_) failure_ = std::current_exception();
      failed_ = true;
    }
  }

  // Takes and runs tasks until none is left or one has failed.
  void Work() {
    while (!failed_.load(std::memory_order_relaxed)) {
      const std::uint32_t t = next_.fetch_add(1, std::memory_order_relaxed);
      if (t >= count_) return;
      Run(t);
    }
  }

  // Once every thread has stopped.
  void RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  const std::uint32_t count_;
  const std::function<void(std::uint32_t)>& task_;
  std::atomic<std::uint32_t> next_{1};
  std::atomic<bool> failed_{false};
  std::mutex failure_lock_;
  std::exception_ptr failure_;
};

// Helpers `first` to `last` - 1, each working on `handout`, up to the first
// the system refuses.
std::vector<HelperThread> StartHelpers(unsigned first, unsigned last, TaskHandout& handout,
                                       const Placement& placement) {
  std::vector<HelperThread> helpers;
  try {
    helpers.reserve(last - first);
  } catch (const std::bad_alloc&) {
    // No memory to keep more threads: the ones there are share the tasks.
    return helpers;
  }
  for (unsigned h = first; h < last; ++h) {
    std::optional<HelperThread> helper = StartHelper([&handout] { handout.Work(); }, placement, h);
    if (!helper) break;
    helpers.push_back(std::move(*helper));
  }
  return helpers;
}

}  // namespace

unsigned UsableProcessors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return 1;
  const int count = CPU_COUNT(&mask);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

unsigned ThreadsWorthStarting(double nanoseconds, unsigned processors) {
  constexpr double kWorkPerThread = 200000;
  const double wanted = nanoseconds / kWorkPerThread;
  return wanted < 1 ? 1 : (wanted < processors ? static_cast<unsigned>(wanted) : processors);
}

void RunTasks(std::uint32_t count, unsigned threads, const std::function<void(std::uint32_t)>& task) {
  if (count == 0) return;
  TaskHandout handout(count, task);
  const unsigned wanted = threads < count ? threads : count;
  const Placement placement = wanted > 1 ? PlaceHelpers() : Placement{};
  // The calling thread takes task 0 at once: starting a thread can take a
  // tenth of a millisecond, so the first helper starts the others, each on
  // a processor of its own.
  {
    const auto start_others_and_work = [&] {
      const std::vector<HelperThread> others = StartHelpers(1, wanted - 1, handout, placement);
      handout.Work();
    };
    const std::optional<HelperThread> first =
        wanted > 1 ? StartHelper(start_others_and_work, placement, 0) : std::optional<HelperThread>{};
    handout.Run(0);
    handout.Work();
  }
  handout.RethrowFailure();
}

}  // namespace matrix
