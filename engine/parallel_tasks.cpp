#include "engine/parallel_tasks.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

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
// and the processors of it other than the one the caller runs on now; and
// the bytes of each one's stack.
struct Placement {
  cpu_set_t mask;
  std::vector<int> processors;
  std::size_t stack = kHelperStack;
};

Placement PlaceHelpers(std::size_t stack) {
  Placement placement{};
  placement.stack = stack;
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
    // The stack is the thread's own mapping, a page below it left
    // inaccessible to stop an overflow, and unmapped when the thread is
    // joined: the C library would keep a stack of its own making for
    // another thread, and with it the address space.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = (placement.stack + page - 1) / page * page + page;
    void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return;
    stack_ = base;
    pthread_attr_t attributes;
    if (mprotect(base, page, PROT_NONE) != 0 || pthread_attr_init(&attributes) != 0) return;
    pthread_attr_setstack(&attributes, static_cast<char*>(base) + page, mapped_ - page);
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
      : start_(std::move(other.start_)),
        thread_(other.thread_),
        started_(other.started_),
        stack_(other.stack_),
        mapped_(other.mapped_) {
    other.started_ = false;
    other.stack_ = nullptr;
  }
  HelperThread& operator=(HelperThread&&) = delete;

  ~HelperThread() {
    if (started_) pthread_join(thread_, nullptr);
    if (stack_ != nullptr) munmap(stack_, mapped_);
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
  void* stack_ = nullptr;
  std::size_t mapped_ = 0;
};

// A helper running `body`, or none when the system refuses a thread.
template <typename Body>
std::optional<HelperThread> StartHelper(const Body& body, const Placement& placement, std::size_t index) {
  try {
    std::optional<HelperThread> helper(std::in_place, std::function<void()>(body), placement, index);
    if (helper->Started()) return helper;
  } catch (const std::bad_alloc&) {
    // No memory for another thread: the ones there are share the tasks.
  }
  return std::nullopt;
}

// The tasks, handed out in increasing order to whichever thread asks next,
// and the first exception a task threw, which stops the handing out. Task 0
// is the caller's, so the handing out begins at 1. A thread that finds no
// memory for its task hands it back, and from then on no thread takes
// another: each task a thread holds takes memory of its own, so sharing
// ends there. Once the helpers are done, and their memory is free, the
// calling thread runs what was handed back and what is left, alone, as on
// one processor, and only where it finds no memory then does the whole run
// fail.
class TaskHandout {
 public:
  TaskHandout(std::uint32_t count, unsigned threads, const std::function<void(std::uint32_t)>& task)
      : count_(count), task_(task) {
    // Room for one task from each thread, made now: handing one back must
    // not need memory.
    handed_back_.reserve(threads);
  }

  // Runs task `t`; false when this thread should take no more. Out of
  // memory, the task is handed back, unless it was one handed back before.
  bool Run(std::uint32_t t, bool last_try = false) {
    try {
      task_(t);
      return true;
    } catch (const std::bad_alloc&) {
      if (last_try) {
        Fail();
      } else {
        const std::lock_guard<std::mutex> hold(lock_);
        handed_back_.push_back(t);
        short_of_memory_ = true;
      }
    } catch (...) {
      Fail();
    }
    return false;
  }

  // Takes and runs tasks until none is left, one has failed, or a thread
  // had to hand one back.
  void Work() {
    while (!failed_.load(std::memory_order_relaxed) && !short_of_memory_.load(std::memory_order_relaxed)) {
      const std::uint32_t t = next_.fetch_add(1, std::memory_order_relaxed);
      if (t >= count_ || !Run(t)) return;
    }
  }

  // On the calling thread once every helper has stopped: the tasks handed
  // back, then those no thread took after the caller stopped, then the
  // first failure, if any.
  void Finish() {
    for (std::size_t i = 0; i < handed_back_.size() && !failed_; ++i) Run(handed_back_[i], true);
    while (!failed_) {
      const std::uint32_t t = next_.fetch_add(1, std::memory_order_relaxed);
      if (t >= count_) break;
      Run(t, true);
    }
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void Fail() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!failure_) failure_ = std::current_exception();
    failed_ = true;
  }

  const std::uint32_t count_;
  const std::function<void(std::uint32_t)>& task_;
  std::atomic<std::uint32_t> next_{1};
  std::atomic<bool> failed_{false};
  std::atomic<bool> short_of_memory_{false};
  std::mutex lock_;
  std::exception_ptr failure_;
  std::vector<std::uint32_t> handed_back_;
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

// The C library's allocator gives each thread that allocates an arena of
// its own, and each reserves 64 MB of address space: under a limit on the
// address space, a dozen helpers could take it all before any data did, and
// one that finds no arena allocates a page for every number. Under such a
// limit every thread shares the one arena the calling thread uses alone, so
// that what fits on one processor fits on all.
void ShareArenasUnderALimit() {
#ifdef M_ARENA_MAX
  static const bool shared = [] {
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
      rlimit limit{};
      if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return mallopt(M_ARENA_MAX, 1) == 1;
    }
    return false;
  }();
  static_cast<void>(shared);
#endif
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

void RunTasks(std::uint32_t count, unsigned threads, const std::function<void(std::uint32_t)>& task,
              std::size_t stack) {
  if (count == 0) return;
  unsigned wanted = threads < count ? threads : count;
  Placement placement{};
  if (wanted > 1) {
    ShareArenasUnderALimit();
    try {
      placement = PlaceHelpers(stack);
    } catch (const std::bad_alloc&) {
      // No memory to place helpers in: the calling thread works alone.
      wanted = 1;
    }
  }
  TaskHandout handout(count, wanted, task);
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
    if (handout.Run(0)) handout.Work();
  }
  handout.Finish();
}

}  // namespace matrix
