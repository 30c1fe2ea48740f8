// An inverse's minors shared across the processes of an MPI job: the first
// process holds the dialogue and hands batches of minors to the threads of
// the others, which compute them as it would and send back their
// determinants. Every value crosses as a double or a 64-bit integer, so
// processes on machines of another byte order agree to the bit.
#pragma once

#include <memory>

#include "invert/determinant_tasks.h"

namespace matrix {

// On the job's first process, once MPI is started with threads: the other
// processes' threads, learnt from each of them.
class ClusterThreads {
 public:
  ClusterThreads();
  ~ClusterThreads();
  ClusterThreads(const ClusterThreads&) = delete;
  ClusterThreads& operator=(const ClusterThreads&) = delete;

  const RemoteThreads& Remote() const { return remote_; }

  // Tells every other process that the job is done.
  void End();

 private:
  class Links;
  std::unique_ptr<Links> links_;
  RemoteThreads remote_;
};

// On every other process: tells the first its threads, then computes the
// minors it is handed until the first ends the job.
void ServeMinors();

}  // namespace matrix
