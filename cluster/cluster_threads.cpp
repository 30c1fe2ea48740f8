#include "cluster/cluster_threads.h"

#include <mpi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "engine/parallel_tasks.h"

namespace matrix {

namespace {

// The first process's messages on the world: the matrix, n then its
// entries row by row, or the end of the job. A thread's orders and what
// comes back go on communicators of their own, tagged with the thread's
// number on its process; an empty order tells it to stop. A process's
// work done since it last said goes back with a tag of its own. Every
// message is doubles.
constexpr int kMatrixTag = 1;
constexpr int kEndTag = 2;
// A tag is at least 15 bits: the threads a process offers take the tags
// below the last.
constexpr int kProgressTag = 32767;
constexpr unsigned kMostThreads = kProgressTag;
// How often a process tells its work done.
constexpr std::chrono::seconds kReportEvery{1};

[[noreturn]] void Abort(const char* message) {
  std::fprintf(stderr, "matinv: %s\n", message);
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::abort();
}

void Check(int code) {
  if (code != MPI_SUCCESS) Abort("a message between the job's processes failed");
}

// Messages handed from a process's one listening thread to the threads
// that wait for them, in order, box by box. Waiting here costs no
// processor: a blocking receive of this MPI keeps its processor busy, and
// the threads that wait for messages share their processors with those
// that compute.
class Mailboxes {
 public:
  explicit Mailboxes(std::size_t count) : boxes_(count) {}

  void Put(std::size_t box, std::vector<double> numbers) {
    Box& to = boxes_[box];
    {
      const std::lock_guard lock(to.mutex);
      to.messages.push_back(std::move(numbers));
    }
    to.arrived.notify_one();
  }

  std::vector<double> Take(std::size_t box) {
    Box& from = boxes_[box];
    std::unique_lock lock(from.mutex);
    from.arrived.wait(lock, [&] { return !from.messages.empty(); });
    std::vector<double> numbers = std::move(from.messages.front());
    from.messages.pop_front();
    return numbers;
  }

 private:
  // One thread takes from a box, so a message wakes only it.
  struct Box {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::vector<double>> messages;
  };
  std::vector<Box> boxes_;
};

// The next message on `comm` from `source` with any tag, if one has come:
// its numbers, its source and its tag.
struct Message {
  std::vector<double> numbers;
  int source = 0;
  int tag = 0;
};

std::optional<Message> Arrived(int source, MPI_Comm comm) {
  MPI_Status status;
  int arrived = 0;
  Check(MPI_Iprobe(source, MPI_ANY_TAG, comm, &arrived, &status));
  if (arrived == 0) return std::nullopt;
  int count = 0;
  Check(MPI_Get_count(&status, MPI_DOUBLE, &count));
  Message message{std::vector<double>(static_cast<std::size_t>(count)), status.MPI_SOURCE, status.MPI_TAG};
  Check(
      MPI_Recv(message.numbers.data(), count, MPI_DOUBLE, status.MPI_SOURCE, status.MPI_TAG, comm, MPI_STATUS_IGNORE));
  return message;
}

// Small messages leave at once; larger ones once the listener there takes
// them, which it does within its pause.
void Send(const std::vector<double>& numbers, int destination, int tag, MPI_Comm comm) {
  Check(MPI_Send(numbers.data(), static_cast<int>(numbers.size()), MPI_DOUBLE, destination, tag, comm));
}

// A listener's pause between looks. A look costs microseconds, but wakes a
// thread that takes its processor from a computing one, which loses more
// than the look costs: looks come every 2 ms while messages are awaited,
// which the orders kept under way ahead of each thread cover, and slow
// down to 20 ms while none is, as while a person answers the dialogue.
class Pause {
 public:
  void Arrived() { pause_ = kAwaited; }
  void Wait(bool awaited) {
    std::this_thread::sleep_for(awaited ? kAwaited : pause_);
    pause_ = std::min(pause_ * 2, kIdle);
  }

 private:
  static constexpr std::chrono::milliseconds kAwaited{2};
  static constexpr std::chrono::milliseconds kIdle{20};
  std::chrono::milliseconds pause_ = kAwaited;
};

}  // namespace

// The communicators, each other process's threads in the slots' order
// (one thread of each process in turn, so that the first units go to as
// many processes as there are), and the listener that hands each slot
// what comes back for it.
class ClusterThreads::Links {
 public:
  Links() {
    Check(MPI_Comm_size(MPI_COMM_WORLD, &size_));
    Check(MPI_Comm_dup(MPI_COMM_WORLD, &orders_));
    Check(MPI_Comm_dup(MPI_COMM_WORLD, &back_));
    std::vector<int> threads(static_cast<std::size_t>(size_));
    const int own = 0;
    Check(MPI_Gather(&own, 1, MPI_INT, threads.data(), 1, MPI_INT, 0, MPI_COMM_WORLD));
    sent_ = std::vector<std::once_flag>(static_cast<std::size_t>(size_));
    reached_.assign(static_cast<std::size_t>(size_), false);
    for (int round = 0, added = 1; added > 0; ++round) {
      added = 0;
      for (int rank = 1; rank < size_; ++rank) {
        if (round >= threads[static_cast<std::size_t>(rank)]) continue;
        slots_.push_back({rank, round});
        ++added;
      }
    }
    slot_of_.resize(static_cast<std::size_t>(size_));
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      std::vector<std::size_t>& of = slot_of_[static_cast<std::size_t>(slots_[k].rank)];
      of.resize(static_cast<std::size_t>(slots_[k].thread) + 1);
      of[static_cast<std::size_t>(slots_[k].thread)] = k;
    }
    boxes_ = std::make_unique<Mailboxes>(slots_.size());
    listener_ = std::thread([this] { Listen(); });
  }

  ~Links() {
    Stop();
    MPI_Comm_free(&back_);
    MPI_Comm_free(&orders_);
  }
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;

  unsigned Slots() const { return static_cast<unsigned>(slots_.size()); }

  void ReportTo(WorkProgress* progress) {
    const std::lock_guard lock(mutex_);
    progress_ = progress;
  }

  // A process gets the matrix before its first order.
  void Post(const DeterminantPlan& plan, unsigned slot, const std::vector<double>& order) {
    const Slot& to = slots_[slot];
    std::call_once(sent_[static_cast<std::size_t>(to.rank)], [&] {
      std::vector<double> matrix{static_cast<double>(plan.n)};
      matrix.insert(matrix.end(), plan.entries.begin(), plan.entries.end());
      Send(matrix, to.rank, kMatrixTag, MPI_COMM_WORLD);
      const std::lock_guard lock(mutex_);
      reached_[static_cast<std::size_t>(to.rank)] = true;
    });
    awaited_.fetch_add(1);
    Send(order, to.rank, to.thread, orders_);
  }

  std::vector<double> Collect(unsigned slot) {
    std::vector<double> back = boxes_->Take(slot);
    awaited_.fetch_sub(1);
    return back;
  }

  // A process that has the matrix has its threads waiting for orders: each
  // is told to stop. Then every process is told the job is done.
  void End() {
    Stop();
    for (const Slot& slot : slots_) {
      if (reached_[static_cast<std::size_t>(slot.rank)]) Send({}, slot.rank, slot.thread, orders_);
    }
    for (int rank = 1; rank < size_; ++rank) Send({}, rank, kEndTag, MPI_COMM_WORLD);
  }

 private:
  struct Slot {
    int rank;
    int thread;
  };

  void Listen() {
    Pause pause;
    while (!stopping_.load()) {
      if (std::optional<Message> message = Arrived(MPI_ANY_SOURCE, back_)) {
        if (message->tag == kProgressTag) {
          const std::lock_guard lock(mutex_);
          if (progress_ != nullptr) progress_->Add(message->numbers[0]);
        } else {
          const std::size_t slot =
              slot_of_[static_cast<std::size_t>(message->source)][static_cast<std::size_t>(message->tag)];
          boxes_->Put(slot, std::move(message->numbers));
        }
        pause.Arrived();
        continue;
      }
      pause.Wait(awaited_.load() > 0);
    }
  }

  void Stop() {
    if (!listener_.joinable()) return;
    stopping_.store(true);
    listener_.join();
  }

  int size_ = 1;
  MPI_Comm orders_ = MPI_COMM_NULL;
  MPI_Comm back_ = MPI_COMM_NULL;
  std::vector<Slot> slots_;
  std::vector<std::vector<std::size_t>> slot_of_;
  std::vector<std::once_flag> sent_;
  // Guards reached_ and progress_, which the listener adds to.
  std::mutex mutex_;
  std::vector<bool> reached_;
  WorkProgress* progress_ = nullptr;
  std::unique_ptr<Mailboxes> boxes_;
  std::atomic<int> awaited_{0};
  std::atomic<bool> stopping_{false};
  std::thread listener_;
};

ClusterThreads::ClusterThreads() : links_(std::make_unique<Links>()) {
  remote_.slots = links_->Slots();
  remote_.post = [links = links_.get()](const DeterminantPlan& plan, unsigned slot, const std::vector<double>& order) {
    links->Post(plan, slot, order);
  };
  remote_.collect = [links = links_.get()](unsigned slot) { return links->Collect(slot); };
  remote_.report_to = [links = links_.get()](WorkProgress* progress) { links->ReportTo(progress); };
}

ClusterThreads::~ClusterThreads() = default;

void ClusterThreads::End() { links_->End(); }

// The process's first thread listens: for the matrix, which comes once the
// dialogue has read it, perhaps minutes on, or the end of the job; then
// for each thread's orders, which it runs in turn until told to stop,
// telling the first process the work done every second. A thread that
// cannot run one ends the job: the first process would wait for it
// forever.
void ServeMinors() {
  MPI_Comm orders = MPI_COMM_NULL, back = MPI_COMM_NULL;
  Check(MPI_Comm_dup(MPI_COMM_WORLD, &orders));
  Check(MPI_Comm_dup(MPI_COMM_WORLD, &back));
  const auto threads = static_cast<int>(std::min(UsableProcessors(), kMostThreads));
  Check(MPI_Gather(&threads, 1, MPI_INT, nullptr, 0, MPI_INT, 0, MPI_COMM_WORLD));
  Pause pause;
  std::optional<Message> first;
  while (!(first = Arrived(0, MPI_COMM_WORLD))) pause.Wait(false);
  if (first->tag == kMatrixTag) {
    DeterminantPlan plan;
    plan.n = static_cast<std::uint32_t>(first->numbers[0]);
    plan.entries.assign(first->numbers.begin() + 1, first->numbers.end());
    Mailboxes boxes(static_cast<std::size_t>(threads));
    WorkProgress progress;
    std::atomic<int> serving{threads};
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int thread = 0; thread < threads; ++thread) {
      workers.emplace_back([&plan, &boxes, &progress, &serving, back, thread] {
        for (;;) {
          const std::vector<double> order = boxes.Take(static_cast<std::size_t>(thread));
          if (order.empty()) break;
          try {
            Send(RunOrder(plan, order, &progress), 0, thread, back);
          } catch (const std::bad_alloc&) {
            Abort("out of memory on one of the job's processes");
          }
        }
        serving.fetch_sub(1);
      });
    }
    pause.Arrived();
    double told = 0;
    auto next_report = std::chrono::steady_clock::now() + kReportEvery;
    while (serving.load() > 0) {
      if (std::chrono::steady_clock::now() >= next_report) {
        const double done = progress.Done();
        if (done > told) Send({done - told}, 0, kProgressTag, back);
        told = done;
        next_report += kReportEvery;
      }
      if (std::optional<Message> order = Arrived(0, orders)) {
        boxes.Put(static_cast<std::size_t>(order->tag), std::move(order->numbers));
        pause.Arrived();
        continue;
      }
      pause.Wait(true);
    }
    for (std::thread& worker : workers) worker.join();
    while (!Arrived(0, MPI_COMM_WORLD)) pause.Wait(false);
  }
  MPI_Comm_free(&back);
  MPI_Comm_free(&orders);
}

}  // namespace matrix
