// How far a long computation has come: the threads doing it add what they
// have done, from any thread, and the progress line reads it. Amounts are
// the computation's own estimates, in nanoseconds on one processor.
#pragma once

#include <atomic>

namespace matrix {

class WorkProgress {
 public:
  // The whole work, what is done of it so far included, the part of it
  // that is one chain of steps no thread can share (0 when there is none),
  // and the threads that share the work. A computation in stages plans the
  // first, then, once it is done, the whole.
  void Plan(double total, double chain, unsigned threads) {
    chain_ = chain;
    threads_ = threads > 0 ? threads : 1;
    total_ = total;
  }

  void Add(double amount) { done_ += amount; }
  double Done() const { return done_; }
  // A part of the chain; it counts toward the whole as well.
  void AddToChain(double amount) {
    chain_done_ += amount;
    done_ += amount;
  }

  // The seconds left after `elapsed` seconds, from the speed so far: the
  // chain's remainder at the chain's own speed, or the rest shared by the
  // threads, whichever takes longer. Negative while nothing is known.
  double SecondsLeft(double elapsed) const {
    const double total = total_, chain = chain_, done = done_, chain_done = chain_done_;
    const double threads = threads_;
    if (total <= 0 || elapsed <= 0) return -1;
    // Estimated nanoseconds one thread gets through in a second.
    double speed = 0;
    if (chain > 0 && chain_done > 0) {
      speed = chain_done / elapsed;
    } else if (chain <= 0 && done > 0) {
      speed = done / (elapsed * threads);
    } else {
      return -1;
    }
    const double rest = (total - done) / (speed * threads);
    const double chain_rest = (chain - chain_done) / speed;
    return rest > chain_rest ? rest : chain_rest;
  }

 private:
  std::atomic<double> total_{0};
  std::atomic<double> chain_{0};
  std::atomic<unsigned> threads_{1};
  std::atomic<double> done_{0};
  std::atomic<double> chain_done_{0};
};

}  // namespace matrix
